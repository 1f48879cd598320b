#pragma once
// PhoneTally: how many phones a list holds and a digest of them that does not depend on their
// order, so that the phones sent to Inf and the phones read back from it are compared while both
// are streamed: Inf has no order key, and neither list is held in memory.

#include <cstdint>
#include <string>
#include <string_view>

namespace dialer {

// A phone as the hand-off compares it: its text without trailing blanks, which a fixed-width
// character field adds (PostgreSQL's char(n)) or drops (MariaDB's) and the station dials alike.
// NULL reads as "" (db::Value::AsText), as Oracle stores an empty text, and the file has an empty
// line for both.
std::string_view ComparedPhone(std::string_view phone);

class PhoneTally {
 public:
  // Counts `phone` (as ComparedPhone gives it) in.
  void Add(std::string_view phone);

  std::int64_t count() const { return count_; }

  // The same count of the same phones, in whatever order; phones that differ compare equal only
  // by a collision of both hashes.
  friend bool operator==(const PhoneTally&, const PhoneTally&) = default;

 private:
  std::int64_t count_ = 0;
  // Sums (mod 2^64) of two 64-bit hashes of each phone from different starting points: a sum
  // keeps a phone listed twice apart from one listed once, which an exclusive or would cancel.
  std::uint64_t first_sum_ = 0;
  std::uint64_t second_sum_ = 0;
};

}  // namespace dialer
