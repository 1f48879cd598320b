#include "dialer/call_list_export.h"

#include <system_error>

#include "dialer/station_connection.h"
#include "platform/clock.h"
#include "platform/encoding.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/text_file.h"

namespace dialer {
namespace {

constexpr const char* kCallListText = "select * from lst_obz_cur_mnt";
constexpr const char* kCallListCountText = "select count(*) as cnt from lst_obz_cur_mnt";

// Rolls the station's transaction back unless the pass completed.
class StationTransaction {
 public:
  explicit StationTransaction(db::Database& database) : database_(database) {
    const platform::FailureScope scope(database_.Context("cannot begin a transaction"));
    database_.connection().Begin();
  }
  ~StationTransaction() {
    if (committed_) return;
    try {
      database_.connection().Rollback();
    } catch (...) {
      // The failure that brought us here is the one to report.
    }
  }
  void Commit() {
    const platform::FailureScope scope(database_.Context("cannot commit Inf"));
    database_.connection().Commit();
    committed_ = true;
  }

 private:
  db::Database& database_;
  bool committed_ = false;
};

// The rows handed over: put into Inf and written to the file.
std::int64_t ExportOnePass(const ExportTargets& targets, const std::filesystem::path& station_file) {
  // Every failure of the pass names the station file, and the row it stopped at.
  platform::FailureScope pass_scope({.file = platform::PathText(station_file)});
  StationTransaction transaction(targets.Database1);
  targets.Query1.ExecSQL();
  targets.Query1.Close();
  targets.Inf.Open();
  platform::ReplacingTextFile file(station_file, platform::TargetAccess::kReadableByAll);

  db::Statement& list = targets.SQLQuery1;
  list.SetText(kCallListText);
  list.Open();
  std::int64_t rows = 0;
  while (!list.Eof()) {
    pass_scope.context.row = "user_id " + list.FieldByName("user_id").AsText();
    const db::Value& phone = list.FieldByName("phone").value();
    targets.Inf.Append();
    targets.Inf.SetField(kDialFlagField, db::Value("0"));
    targets.Inf.SetField(kPhoneField, phone);
    targets.Inf.SetField(kReserveField, db::Value(""));
    targets.Inf.SetField(kResultField, db::Value(""));
    targets.Inf.Post();
    file.WriteLine(platform::Utf8ToWindows1251(phone.AsText()));
    ++rows;
    pass_scope.context.row.clear();  // fetching the next rows, or the last batch into Inf, is no row's
    list.Next();
  }
  targets.Inf.Close();
  // The file is on disk, and its name known to be free for it, before the table commits, so only
  // the rename itself can come between the two.
  file.Flush();
  transaction.Commit();
  file.Commit();
  return rows;
}

}  // namespace

bool NeedsAnotherPass(int week_day, std::uintmax_t file_size, std::int64_t row_count) {
  if (week_day == platform::kFriday) return file_size < 144000 && row_count > 17999;
  if (week_day >= platform::kMonday && week_day <= platform::kThursday) {
    return file_size < 48000 && row_count > 5999;
  }
  return false;
}

ExportResult ExportCallList(const ExportTargets& targets, int week_day, const std::filesystem::path& station_file,
                            int max_passes) {
  ExportResult result;
  while (true) {
    result.rows_handed_over = ExportOnePass(targets, station_file);
    ++result.passes;

    targets.SQLQuery1.SetText(kCallListCountText);
    targets.SQLQuery1.Open();
    result.row_count = targets.SQLQuery1.FieldByName("cnt").AsInteger();
    std::error_code error;
    result.file_size = std::filesystem::file_size(station_file, error);
    if (error) {
      throw platform::Failure(
          {.file = platform::PathText(station_file), .action = "cannot read the size of", .cause = error.message()});
    }
    if (!NeedsAnotherPass(week_day, result.file_size, result.row_count) || result.passes >= max_passes) break;
    targets.SQLQuery1.Close();
  }
  return result;
}

}  // namespace dialer
