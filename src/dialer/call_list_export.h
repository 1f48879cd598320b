#pragma once
// ExportCallList: copies the whole call list into the station's table Inf and into this run's
// station file, and copies it again while the file is too small for the list.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "db/statement.h"
#include "dialer/inf_table.h"
#include "platform/failure.h"

namespace dialer {

// The call list's count, column cnt.
inline constexpr const char* kCallListCountText = "select count(*) as cnt from lst_obz_cur_mnt";

// With numbers short enough the file never reaches its size limit; a list that is read the same
// way gives the same file, so passes beyond a few can change nothing.
inline constexpr int kMaxExportPasses = 3;

// A row of the list the station cannot take, left out of both Inf and the station file.
struct LeftOutRow {
  std::string user_id;
  std::string phone;   // as platform::VisibleText shows it
  std::string reason;  // "holds a line break", ...
  friend bool operator==(const LeftOutRow&, const LeftOutRow&) = default;
};

struct ExportResult {
  int passes = 0;
  std::int64_t rows_sent = 0;         // rows put into Inf and the station file in the last pass
  std::int64_t rows_handed_over = 0;  // the rows read back from Inf after the last pass
  std::vector<LeftOutRow> rows_left_out;  // of the last pass, in the list's order
  std::int64_t row_count = 0;       // the list's count after the last pass
  std::uintmax_t file_size = 0;     // the station file's size after the last pass
};

// When a pass is made again: its file is shorter than a full list needs while the list is full.
struct RepeatRule {
  std::uintmax_t file_size_limit = 0;  // a pass is repeated while the file is below this many bytes
  std::int64_t row_count_limit = 0;    // and the list above this many rows
};

// The statements and tables the export works with, owned by the run.
struct ExportTargets {
  db::Statement& list;       // the campaign's scratch statement, left open on the list's count
  db::Database& station;     // the station's database
  db::Statement& empty_inf;  // "delete from inf"
  InfTable& inf;
  // false where Inf cannot roll back (see HowInfIsReplaced): Inf is emptied and refilled without a
  // transaction, and a failed pass empties it again.
  bool transactional = true;
  // The station file may be there already as this hand-off's own (an earlier pass or start of the
  // day wrote it): it is replaced. Otherwise a file of its name is another run's (runs in the same
  // second, sharing the station folder), and the hand-off fails with StationFileTaken rather than
  // replace it.
  bool file_may_be_there = true;
};

// The station file's name is another run's file: the hand-off wrote nothing to the station folder
// (Inf may hold the list already), and is to be made again under another name.
class StationFileTaken : public platform::Failure {
 public:
  explicit StationFileTaken(const platform::Failure& taken) : platform::Failure(taken) {}
};

// What a hand-off tells its caller as it goes, so that the day's record can say how far it got.
class HandOffProgress {
 public:
  virtual ~HandOffProgress() = default;
  // The station file's temporary file is made (its name being free for it), before Inf is touched.
  virtual void Begun() = 0;
  // A pass wrote Inf and the temporary file and read Inf back: its figures (passes counting it),
  // before Inf commits and the file is renamed into the folder. A failure after this leaves the
  // temporary file in place, which tells a later start that this pass's file never reached the
  // station.
  virtual void Written(const ExportResult& pass) = 0;
  // The first pass's file could not be renamed into the folder, its name taken by another run's
  // file: the hand-off did not reach the station. Told before the temporary file is removed.
  virtual void NotRenamed() = 0;
};

// Each pass replaces Inf's content in one transaction (where it is transactional) and the station
// file through a temporary file, so the station sees the previous complete list, or the new one,
// never a part of one. Before the commit Inf's phones are read back as the station reads them and
// compared with those sent, by count and an order-independent digest: any difference (a row
// missing, a phone the store cut or converted on its way in) fails the pass naming a phone that
// differs, and leaves Inf as it was. Where Inf is not transactional a failed pass empties it, so
// that the station dials nothing the store made up; there a surplus of rows (others' inserts
// meanwhile, the phones sent all there) passes and shows as rows_handed_over above rows_sent.
// A phone the station cannot take (a line break or a NUL byte in it, a character Windows-1251
// lacks, longer than Inf's phone field) leaves its row out of both, so that one bad row does not cost the
// whole hand-off; a NULL or empty phone is handed over.
// `repeat` says when a pass is made again (the day's rules); without one, one pass is made. The
// list's count and the file's size that decide it are taken before the pass commits. `progress`,
// where given, is told of each stage.
ExportResult ExportCallList(const ExportTargets& targets, const std::optional<RepeatRule>& repeat,
                            const std::filesystem::path& station_file, HandOffProgress* progress = nullptr,
                            int max_passes = kMaxExportPasses);

// Whether a pass that gave a file of `file_size` bytes for a list of `row_count` rows is repeated.
bool NeedsAnotherPass(const std::optional<RepeatRule>& repeat, std::uintmax_t file_size, std::int64_t row_count);

}  // namespace dialer
