#include "dialer/call_list_export.h"

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "dialer/station_connection.h"
#include "platform/encoding.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"

namespace dialer {
namespace {

constexpr const char* kCallListText = "select * from lst_obz_cur_mnt";

// Rolls the station's transaction back unless the pass completed; opens none where Inf is not
// transactional.
class StationTransaction {
 public:
  StationTransaction(db::Database& database, bool transactional) : database_(database), committed_(!transactional) {
    if (!transactional) return;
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
    if (committed_) return;
    const platform::FailureScope scope(database_.Context("cannot commit Inf"));
    database_.connection().Commit();
    committed_ = true;
  }

 private:
  db::Database& database_;
  bool committed_;
};

// A phone as the station file spells it, or why the station cannot take it.
struct StationPhone {
  std::string file_text;  // in Windows-1251
  std::string refusal;    // empty when the station takes it
};

StationPhone ForStation(std::string_view phone, std::optional<std::size_t> phone_width) {
  // A line break would split the number over two lines of the file; a NUL byte ends it early
  // where it travels as a C string (some drivers cut it there, others keep it), so Inf and the
  // file would disagree.
  if (phone.find_first_of("\r\n") != std::string_view::npos) return {{}, "holds a line break"};
  if (phone.find('\0') != std::string_view::npos) return {{}, "holds a NUL byte"};
  std::optional<std::string> file_text = platform::Utf8ToWindows1251(phone);
  if (!file_text) return {{}, "is not UTF-8 or has a character Windows-1251 lacks"};
  // Each character is one byte in Windows-1251.
  if (phone_width && file_text->size() > *phone_width) {
    return {{}, fmt::format("is longer than the {} characters of Inf's phone field", *phone_width)};
  }
  return {std::move(*file_text), {}};
}

// One pass: the rows put into Inf and written to the file, and those left out, into `result`.
void ExportOnePass(const ExportTargets& targets, const std::filesystem::path& station_file,
                   std::optional<std::size_t> phone_width, ExportResult& result) {
  // Every failure of the pass names the station file, and the row it stopped at.
  platform::FailureScope pass_scope({.file = platform::PathText(station_file)});
  StationTransaction transaction(targets.station, targets.transactional);
  targets.empty_inf.ExecSQL();
  targets.empty_inf.Close();
  targets.inf.Open();
  platform::ReplacingTextFile file(station_file, platform::TargetAccess::kReadableByAll);

  db::Statement& list = targets.list;
  list.SetText(kCallListText);
  list.Open();
  result.rows_sent = 0;
  result.rows_left_out.clear();
  while (!list.Eof()) {
    const std::string user_id = list.FieldByName("user_id").AsText();
    pass_scope.context.row = "user_id " + user_id;
    const db::Value& phone = list.FieldByName("phone").value();
    const std::string phone_text = phone.AsText();
    StationPhone for_station = ForStation(phone_text, phone_width);
    if (for_station.refusal.empty()) {
      targets.inf.Append();
      targets.inf.SetField(kDialFlagField, db::Value("0"));
      targets.inf.SetField(kPhoneField, phone);
      targets.inf.SetField(kReserveField, db::Value(""));
      targets.inf.SetField(kResultField, db::Value(""));
      targets.inf.Post();
      file.WriteLine(for_station.file_text);
      ++result.rows_sent;
    } else {
      result.rows_left_out.push_back({user_id, platform::VisibleText(phone_text), std::move(for_station.refusal)});
    }
    pass_scope.context.row.clear();  // fetching the next rows, or the last batch into Inf, is no row's
    list.Next();
  }
  targets.inf.Close();
  result.rows_handed_over = targets.inf.Count();
  if (result.rows_handed_over < result.rows_sent ||
      (targets.transactional && result.rows_handed_over != result.rows_sent)) {
    throw platform::Failure(targets.station.Context(fmt::format(
        "cannot hand the list over: Inf holds {} rows where {} were sent{}", result.rows_handed_over,
        result.rows_sent, targets.transactional ? "; Inf is left as it was" : "")));
  }
  // The file is on disk, and its name known to be free for it, before the table commits, so only
  // the rename itself can come between the two.
  file.Flush();
  transaction.Commit();
  file.Commit();
}

}  // namespace

bool NeedsAnotherPass(const std::optional<RepeatRule>& repeat, std::uintmax_t file_size, std::int64_t row_count) {
  return repeat && file_size < repeat->file_size_limit && row_count > repeat->row_count_limit;
}

ExportResult ExportCallList(const ExportTargets& targets, const std::optional<RepeatRule>& repeat,
                            const std::filesystem::path& station_file, int max_passes) {
  ExportResult result;
  const std::optional<std::size_t> phone_width = targets.inf.FieldWidth(kPhoneField);
  while (true) {
    ExportOnePass(targets, station_file, phone_width, result);
    ++result.passes;

    targets.list.SetText(kCallListCountText);
    targets.list.Open();
    result.row_count = targets.list.FieldByName("cnt").AsInteger();
    std::error_code error;
    result.file_size = std::filesystem::file_size(station_file, error);
    if (error) {
      throw platform::Failure(
          {.file = platform::PathText(station_file), .action = "cannot read the size of", .cause = error.message()});
    }
    if (!NeedsAnotherPass(repeat, result.file_size, result.row_count) || result.passes >= max_passes) break;
    targets.list.Close();
  }
  return result;
}

}  // namespace dialer
