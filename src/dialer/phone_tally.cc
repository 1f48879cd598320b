#include "dialer/phone_tally.h"

namespace dialer {
namespace {

// FNV-1a over the bytes from `basis`, then MurmurHash3's finalizer, which spreads every input bit
// over the whole word so that sums of hashes stay apart.
std::uint64_t Hash(std::string_view bytes, std::uint64_t basis) {
  std::uint64_t hash = basis;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  hash ^= bytes.size();
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace

std::string_view ComparedPhone(std::string_view phone) {
  const std::size_t end = phone.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : phone.substr(0, end + 1);
}

void PhoneTally::Add(std::string_view phone) {
  const std::string_view compared = ComparedPhone(phone);
  ++count_;
  first_sum_ += Hash(compared, 0xcbf29ce484222325ULL);
  second_sum_ += Hash(compared, 0x84222325cbf29ce4ULL);
}

}  // namespace dialer
