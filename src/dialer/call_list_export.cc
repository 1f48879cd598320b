#include "dialer/call_list_export.h"

#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "db/transaction.h"
#include "dialer/phone_tally.h"
#include "dialer/station_connection.h"
#include "platform/encoding.h"
#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/regular_file.h"
#include "platform/text_file.h"
#include "platform/visible_text.h"

namespace dialer {
namespace {

constexpr const char* kCallListText = "select * from lst_obz_cur_mnt";

// Undoes a pass that did not complete. Where Inf is transactional its transaction is rolled back;
// elsewhere Inf is emptied, so that the station dials neither a part of a list nor a phone the
// store made up (a stopped run sends nothing more, and leaves what the store kept).
class PassUndo {
 public:
  explicit PassUndo(const ExportTargets& targets) : targets_(targets) {
    if (targets_.transactional) transaction_.emplace(targets_.station, "Inf");
  }
  ~PassUndo() {
    if (done_ || transaction_) return;
    try {
      targets_.empty_inf.ExecSQL();
      targets_.empty_inf.Close();
    } catch (...) {
      // The failure that brought us here is the one to report.
    }
  }
  PassUndo(const PassUndo&) = delete;
  PassUndo& operator=(const PassUndo&) = delete;

  void Commit() {
    if (transaction_) transaction_->Commit();
    done_ = true;
  }

 private:
  const ExportTargets& targets_;
  std::optional<db::Transaction> transaction_;
  bool done_ = false;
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

// Reads the list through `list`: calls `sent(user_id, phone, file_text)` for each row whose phone
// the station takes (ForStation) and `left_out(user_id, phone, refusal)` for the others, in the
// list's order, naming the row in `pass_scope` meanwhile.
template <typename Sent, typename LeftOut>
void ForEachRow(db::Statement& list, platform::FailureScope& pass_scope, std::optional<std::size_t> phone_width,
                Sent sent, LeftOut left_out) {
  list.SetText(kCallListText);
  list.Open();
  while (!list.Eof()) {
    const std::string user_id = list.FieldByName("user_id").AsText();
    pass_scope.context.row = "user_id " + user_id;
    const db::Value& phone = list.FieldByName("phone").value();
    StationPhone for_station = ForStation(phone.AsText(), phone_width);
    if (for_station.refusal.empty()) {
      sent(user_id, phone, for_station.file_text);
    } else {
      left_out(user_id, phone, std::move(for_station.refusal));
    }
    pass_scope.context.row.clear();  // fetching the next rows, or the last batch into Inf, is no row's
    list.Next();
  }
}

// The phones of Inf, as the station reads them.
PhoneTally ReadBack(InfTable& inf) {
  PhoneTally stored;
  inf.ReadField(kPhoneField, [&](const std::string& phone) { stored.Add(phone); });
  return stored;
}

// How the phones Inf holds differ from those sent.
struct PhoneDifference {
  std::int64_t missing = 0;  // phones sent that Inf does not hold as sent
  std::string text;          // the first of them, and the first phone Inf holds that was not sent
};

// The second look, once the phones read back differ from those sent: which phone of the list Inf
// does not hold as sent, and which phone Inf holds that was not sent, first in Inf's order (stores
// mostly give rows back in the order they took them, so the two are then one row's). Reads Inf
// and the list once more, and holds Inf's phones: only on this way to a failure.
PhoneDifference ComparePhones(const ExportTargets& targets, platform::FailureScope& pass_scope,
                              std::optional<std::size_t> phone_width) {
  struct Held {
    std::int64_t count = 0;
    std::int64_t first_row = 0;  // among Inf's rows, in its order
  };
  std::unordered_map<std::string, Held> stored;
  std::int64_t row = 0;
  targets.inf.ReadField(kPhoneField, [&](const std::string& phone) {
    Held& held = stored[std::string(ComparedPhone(phone))];
    if (held.count++ == 0) held.first_row = row;
    ++row;
  });
  PhoneDifference difference;
  ForEachRow(
      targets.list, pass_scope, phone_width,
      [&](const std::string& user_id, const db::Value& phone, const std::string&) {
        const auto held = stored.find(std::string(ComparedPhone(phone.AsText())));
        if (held != stored.end() && held->second.count > 0) {
          --held->second.count;
        } else if (difference.missing++ == 0) {
          difference.text = fmt::format("the phone {} of user_id {} is not in Inf as sent",
                                        platform::VisibleText(phone.AsText()), user_id);
        }
      },
      [](const std::string&, const db::Value&, const std::string&) {});
  const std::string* first_surplus = nullptr;
  std::int64_t surplus_row = 0;
  for (const auto& [phone, held] : stored) {
    if (held.count > 0 && (first_surplus == nullptr || held.first_row < surplus_row)) {
      first_surplus = &phone;
      surplus_row = held.first_row;
    }
  }
  if (first_surplus != nullptr) {
    difference.text += fmt::format("{}Inf holds {}, which was not sent", difference.text.empty() ? "" : ", and ",
                                   platform::VisibleText(*first_surplus));
  }
  if (difference.missing > 1) difference.text += fmt::format(" ({} phones sent are not in Inf)", difference.missing);
  if (difference.text.empty()) difference.text = "yet a second reading found them alike: Inf or the list changed meanwhile";
  return difference;
}

// One pass: the rows put into Inf and written to the file, and those left out, into `result`, with
// the list's count and the file's size after it.
void ExportOnePass(const ExportTargets& targets, const std::filesystem::path& station_file,
                   std::optional<std::size_t> phone_width, HandOffProgress* progress, ExportResult& result) {
  // Every failure of the pass names the station file, and the row it stopped at.
  platform::FailureScope pass_scope({.file = platform::PathText(station_file)});
  // The file's temporary name is there before Inf is touched: a start after a kill that finds it
  // knows that this pass's file never reached the station.
  platform::ReplacingTextFile file(station_file, platform::TargetAccess::kReadableByAll);
  if (progress != nullptr && result.passes == 0) progress->Begun();
  PassUndo transaction(targets);
  targets.empty_inf.ExecSQL();
  targets.empty_inf.Close();
  targets.inf.Open();

  result.rows_sent = 0;
  result.rows_left_out.clear();
  PhoneTally sent;
  ForEachRow(
      targets.list, pass_scope, phone_width,
      [&](const std::string&, const db::Value& phone, const std::string& file_text) {
        targets.inf.Append();
        targets.inf.SetField(kDialFlagField, db::Value("0"));
        targets.inf.SetField(kPhoneField, phone);
        targets.inf.SetField(kReserveField, db::Value(""));
        targets.inf.SetField(kResultField, db::Value(""));
        targets.inf.Post();
        file.WriteLine(file_text);
        sent.Add(phone.AsText());
        ++result.rows_sent;
      },
      [&](const std::string& user_id, const db::Value& phone, std::string refusal) {
        result.rows_left_out.push_back({user_id, platform::VisibleText(phone.AsText()), std::move(refusal)});
      });
  targets.inf.Close();

  // What the station will read, not what the driver said: Inf's phones read back through the
  // same driver, before the commit.
  const PhoneTally stored = ReadBack(targets.inf);
  result.rows_handed_over = stored.count();
  const std::string what_happens =
      targets.transactional ? "Inf is left as it was" : "Inf is emptied, as its store cannot roll back";
  if (stored.count() < result.rows_sent ||
      (targets.transactional && stored.count() != result.rows_sent)) {
    throw platform::Failure(targets.station.Context(fmt::format(
        "cannot hand the list over: Inf holds {} rows where {} were sent; {}", stored.count(), result.rows_sent,
        what_happens)));
  }
  if (stored != sent) {
    const PhoneDifference difference = ComparePhones(targets, pass_scope, phone_width);
    // Where Inf cannot roll back, rows that others put in meanwhile are a surplus the station may
    // already be reading: the caller's to warn of, as long as every phone sent is there as sent.
    if (stored.count() == result.rows_sent || difference.missing > 0) {
      throw platform::Failure(targets.station.Context(
          fmt::format("cannot hand the list over: Inf does not hold the phones as sent: {}; {}", difference.text,
                      what_happens)));
    }
  }
  // The file is on disk, and its name known to be free for it, before the table commits, so only
  // the rename itself can come between the two.
  file.Flush();
  ++result.passes;
  result.file_size = file.size();
  targets.list.SetText(kCallListCountText);
  targets.list.Open();
  result.row_count = targets.list.FieldByName("cnt").AsInteger();
  if (progress != nullptr) {
    // Kept from before the figures are recorded: a stop while they are written (its record on
    // disk, the start then ending) must leave the temporary file, which tells the next start the
    // file never reached the station folder.
    file.KeepUnlessCommitted();
    progress->Written(result);
  }
  transaction.Commit();
  const bool new_file = result.passes == 1 && !targets.file_may_be_there;
  try {
    file.Commit(new_file ? platform::Replacing::kNeverAnother : platform::Replacing::kWhateverIsThere);
  } catch (const platform::TargetTaken& taken) {
    if (progress != nullptr) progress->NotRenamed();
    throw StationFileTaken(taken);
  }
}

}  // namespace

bool NeedsAnotherPass(const std::optional<RepeatRule>& repeat, std::uintmax_t file_size, std::int64_t row_count) {
  return repeat && file_size < repeat->file_size_limit && row_count > repeat->row_count_limit;
}

ExportResult ExportCallList(const ExportTargets& targets, const std::optional<RepeatRule>& repeat,
                            const std::filesystem::path& station_file, HandOffProgress* progress, int max_passes) {
  ExportResult result;
  // A folder, a FIFO or a device at the file's name is refused before Inf is touched; the rename
  // would fail on it, or replace what someone made there. So is another run's file of the name.
  platform::RequireRegularFileOrNone(station_file);
  std::error_code error;
  if (!targets.file_may_be_there && std::filesystem::exists(station_file, error)) {
    throw StationFileTaken(platform::TargetTaken(station_file));
  }
  const std::optional<std::size_t> phone_width = targets.inf.FieldWidth(kPhoneField);
  while (true) {
    ExportOnePass(targets, station_file, phone_width, progress, result);
    if (!NeedsAnotherPass(repeat, result.file_size, result.row_count) || result.passes >= max_passes) break;
    targets.list.Close();
  }
  return result;
}

}  // namespace dialer
