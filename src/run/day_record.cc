/*
 * Reads and writes the day record as "key = value" lines, driven by one table of fields. Each
 * field pairs a key with a reader that parses its value into a DayRecord and a writer that gives
 * its text, or nothing to leave the key out. DayRecordText writes the version line and then each
 * field that has a value, in the table's order. Parse takes lines in any order and refuses
 * duplicates, unknown keys and bad values, then derives the parts of the decision that are not
 * written. ReadDayRecord takes a missing file as no record, and ParseDayRecord turns every
 * RecordError into a platform::Failure naming the file.
 */
#include "run/day_record.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "platform/failure.h"
#include "platform/path_text.h"
#include "platform/date_time_text.h"
#include "platform/text_file.h"
#include "platform/text_lines.h"
#include "run/fill_path.h"

namespace run {
namespace {

// Parse splits a line at the first occurrence of this, so a key cannot hold " = " but a value can:
// "failure = a = b" gives the value "a = b".
constexpr std::string_view kSeparator = " = ";

// A record that cannot be trusted: the run must not guess what the day did.
class RecordError {
 public:
  // Thrown only within this file; ParseDayRecord turns it into a platform::Failure, so no
  // RecordError leaves it.
  explicit RecordError(std::string what) : what_(std::move(what)) {}
  const std::string& what() const { return what_; }

 private:
  std::string what_;
};

// Texts that may hold blanks at either end (the flag value) are quoted.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Only the two outer quotes are taken off and inner ones are kept: "\" 1\"" gives " 1". A lone
// quote fails the size check.
std::string Unquoted(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
    throw RecordError(fmt::format("{} is not in quotes", value));
  }
  return std::string(value.substr(1, value.size() - 2));
}

// The whole value must be digits with an optional leading minus: "12 ", "+3", "" and a number
// beyond int64 all fail.
std::int64_t Number(std::string_view value) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (error != std::errc() || end != value.data() + value.size()) {
    throw RecordError(fmt::format("{} is not a whole number", value));
  }
  return number;
}

// Only the exact lowercase words are taken: "Yes" fails.
bool YesNo(std::string_view value) {
  if (value == "yes") return true;
  if (value == "no") return false;
  throw RecordError(fmt::format("{} is neither yes nor no", value));
}

FillPath PathOf(std::string_view value) {
  const std::optional<FillPath> path = PathOfRecordName(value);
  if (!path) throw RecordError(fmt::format("{} is no path of the fill", value));
  return *path;
}

// Each key with how its value is read into a record; the same list orders the file.
using Reader = std::function<void(DayRecord&, std::string_view)>;
using Writer = std::function<std::optional<std::string>(const DayRecord&)>;
// `read` runs only for a key that appears in the file, so an absent key leaves the DayRecord
// default. `write` returns nullopt to leave the key out.
struct Field {
  const char* key;
  Reader read;
  Writer write;
};

// An optional number of the record, which `field` picks from a record, const or not:
// [](auto& r) -> auto& { return r.decision.quota; }.
template <typename Pick>
Field OptionalNumber(const char* key, Pick field) {
  // The number is converted to the optional's own value type, such as int for exit_status; the key
  // is written only while the optional holds a value.
  return {key,
          [field](DayRecord& r, std::string_view v) {
            auto& number = field(r);
            number = static_cast<typename std::remove_reference_t<decltype(number)>::value_type>(Number(v));
          },
          [field](const DayRecord& r) -> std::optional<std::string> {
            const auto& number = field(r);
            return number ? std::optional(std::to_string(*number)) : std::nullopt;
          }};
}

// A figure of the hand-off: written once it was made, and read into it.
template <typename T>
Field HandOffNumber(const char* key, T HandOffFigures::*member) {
  return {key,
          [member](DayRecord& r, std::string_view v) {
            // The first figure read creates the hand-off with zeroed figures, so a record naming
            // only some of the five keys reads 0 for the rest. All five keys are written whenever
            // hand_off holds a value.
            if (!r.hand_off) r.hand_off.emplace();
            (*r.hand_off).*member = static_cast<T>(Number(v));
          },
          [member](const DayRecord& r) -> std::optional<std::string> {
            return r.hand_off ? std::optional(std::to_string((*r.hand_off).*member)) : std::nullopt;
          }};
}

// A text that is left out while empty; a line break in it would end its line early.
Field Text(const char* key, std::string DayRecord::*member) {
  return {key, [member](DayRecord& r, std::string_view v) { r.*member = std::string(v); },
          [member](const DayRecord& r) -> std::optional<std::string> {
            // An empty text is left out, and an absent key reads back as "", so the round trip
            // keeps it empty.
            if ((r.*member).empty()) return std::nullopt;
            std::string text = r.*member;
            for (char& c : text) {
              // Each CR or LF becomes one blank: "a\r\nb" is written as "a  b", so the value no
              // longer reads back exactly.
              if (c == '\r' || c == '\n') c = ' ';
            }
            return text;
          }};
}

// A moment of the record, in the one format it is written in; left out while empty.
Field Time(const char* key, std::string DayRecord::*member) {
  // It is written as a Text is; only reading checks the shape, so a hand-edited time of another
  // form fails the record.
  Field field = Text(key, member);
  field.read = [member](DayRecord& r, std::string_view v) {
    if (!IsRecordTime(v)) throw RecordError(fmt::format("{} is no time of the form YYYY-MM-DD HH:MM:SS", v));
    r.*member = std::string(v);
  };
  return field;
}

// Built once, on first use. The keys are all distinct, so each line of a file matches at most one
// field.
const std::vector<Field>& Fields() {
  static const std::vector<Field> fields = {
      Text("campaign", &DayRecord::campaign),
      Text("date", &DayRecord::date),
      {"again", [](DayRecord& r, std::string_view v) { r.again = YesNo(v); },
       [](const DayRecord& r) -> std::optional<std::string> { return r.again ? "yes" : "no"; }},
      Time("started", &DayRecord::started),
      {"control_tries", [](DayRecord& r, std::string_view v) { r.control_tries = static_cast<int>(Number(v)); },
       [](const DayRecord& r) -> std::optional<std::string> { return std::to_string(r.control_tries); }},
      {"control_wait_ms", [](DayRecord& r, std::string_view v) { r.control_wait_ms = Number(v); },
       [](const DayRecord& r) -> std::optional<std::string> { return std::to_string(r.control_wait_ms); }},
      {"flag_read", [](DayRecord& r, std::string_view v) { r.flag_read = Unquoted(v); },
       [](const DayRecord& r) -> std::optional<std::string> {
         // The quotes keep blanks at either end of the flag; with no flag read the key is left out
         // and reads back as nullopt.
         return r.flag_read ? std::optional(Quoted(*r.flag_read)) : std::nullopt;
       }},
      {"path", [](DayRecord& r, std::string_view v) { r.decision.path = PathOf(v); },
       [](const DayRecord& r) -> std::optional<std::string> { return std::string(NamesOf(r.decision.path).record); }},
      OptionalNumber("remaining", [](auto& r) -> auto& { return r.decision.remaining; }),
      OptionalNumber("divisor", [](auto& r) -> auto& { return r.decision.divisor; }),
      OptionalNumber("quota", [](auto& r) -> auto& { return r.decision.quota; }),
      OptionalNumber("list_before", [](auto& r) -> auto& { return r.list_before; }),
      OptionalNumber("month_start_rows", [](auto& r) -> auto& { return r.rows_added.month_start; }),
      OptionalNumber("previous_list_rows", [](auto& r) -> auto& { return r.rows_added.previous_list; }),
      OptionalNumber("full_list_rows", [](auto& r) -> auto& { return r.rows_added.full_list; }),
      // The reset on the 10th, as the flag it leaves before the hand-off.
      {"flag_after_fill",
       [](DayRecord& r, std::string_view v) {
         // The key is accepted only with kFirstPassFlag as its value, and its presence alone sets
         // reset_flag; its writer writes it only while reset_flag is true.
         if (Unquoted(v) != kFirstPassFlag) throw RecordError(fmt::format("{} is not \"{}\"", v, kFirstPassFlag));
         r.decision.reset_flag = true;
       },
       [](const DayRecord& r) -> std::optional<std::string> {
         return r.decision.reset_flag ? std::optional(Quoted(kFirstPassFlag)) : std::nullopt;
       }},
      Text("station_file", &DayRecord::station_file),
      {"station_file_written", [](DayRecord& r, std::string_view v) { r.station_file_written = YesNo(v); },
       [](const DayRecord& r) -> std::optional<std::string> {
         // Written only while true; a "no" read back leaves the default false.
         return r.station_file_written ? std::optional<std::string>("yes") : std::nullopt;
       }},
      Time("fill_sent", &DayRecord::fill_sent),
      Time("fill_committed", &DayRecord::fill_committed),
      Time("handing_over", &DayRecord::handing_over),
      Time("handed_over", &DayRecord::handed_over),
      HandOffNumber("handed_over_rows", &HandOffFigures::rows),
      HandOffNumber("call_list_rows", &HandOffFigures::call_list_rows),
      HandOffNumber("station_file_bytes", &HandOffFigures::file_bytes),
      HandOffNumber("export_passes", &HandOffFigures::passes),
      HandOffNumber("rows_left_out", &HandOffFigures::rows_left_out),
      Time("switch_decided", &DayRecord::switch_decided),
      Time("switch_finished", &DayRecord::switch_finished),
      Time("done", &DayRecord::done),
      Time("exported", &DayRecord::exported),
      Text("exported_file", &DayRecord::exported_file),
      OptionalNumber("exit_status", [](auto& r) -> auto& { return r.exit_status; }),
      Text("failed_at", &DayRecord::failed_at),
      Text("failure", &DayRecord::failure),
  };
  return fields;
}

// Builds the record from the lines first and derives the decision only after every line is read,
// because the derivation needs date, path, switch_decided and flag_read together.
DayRecord Parse(std::string_view text) {
  DayRecord record;
  std::optional<std::int64_t> version;
  std::map<std::string, int> seen;
  int number = 0;
  // A UTF-8 byte-order mark that an editor put before the first line is skipped here.
  text = platform::WithoutByteOrderMark(text);
  while (!text.empty()) {
    const std::string_view line = platform::TakeLine(text);
    ++number;
    // Blank and '#' lines are skipped but still counted, so the line numbers in errors match the
    // file.
    if (line.empty() || line.starts_with('#')) continue;
    const std::size_t separator = line.find(kSeparator);
    if (separator == std::string_view::npos) throw RecordError(fmt::format("line {} is no \"key = value\"", number));
    const std::string key(line.substr(0, separator));
    const std::string_view value = line.substr(separator + kSeparator.size());
    if (seen.contains(key)) throw RecordError(fmt::format("line {}: {} given twice", number, key));
    seen[key] = number;
    try {
      // The version is checked against the range this program reads, not against the field table,
      // and it has no Field of its own.
      if (key == "version") {
        version = Number(value);
        if (*version < DayRecord::kOldestVersionRead || *version > DayRecord::kVersion) {
          throw RecordError(fmt::format("it is of version {}, this program reads versions {} to {}", *version,
                                        DayRecord::kOldestVersionRead, DayRecord::kVersion));
        }
        record.version = static_cast<int>(*version);
        continue;
      }
      bool known = false;
      // The loop does not stop at a match; since the keys are distinct, `known` is set at most
      // once.
      for (const Field& field : Fields()) {
        if (key != field.key) continue;
        field.read(record, value);
        known = true;
      }
      if (!known) throw RecordError(fmt::format("line {}: unknown key {}", number, key));
    } catch (const RecordError& error) {
      if (error.what().starts_with("line ") || error.what().starts_with("it is of")) throw;
      throw RecordError(fmt::format("line {}: {}: {}", number, key, error.what()));
    }
  }
  // Only the version and the date are required; every other key may be absent.
  if (!version) throw RecordError("it names no version");
  if (record.date.empty()) throw RecordError("it names no date");
  const std::optional<platform::LocalTime> date = platform::ParseDateText(record.date);
  if (!date) throw RecordError(fmt::format("line {}: date: {} is no date", seen["date"], record.date));
  // What the decision leaves besides what is written: the day's kind, the switch, the flag after.
  DayDecision& decision = record.decision;
  // The day's rules are its week day's: the calendar does not change them.
  decision.day = KindOf(*date, Calendar{});
  // The switch is not written as its own key: a decided step implies it.
  decision.switches = !record.switch_decided.empty();
  decision.exports = decision.path == FillPath::kMonthStart || decision.path == FillPath::kFirstPass ||
                     decision.path == FillPath::kSecondPass;
  // A decided switch wins over the reset on the 10th, and the reset wins over the flag read; with
  // none of them the flag after is "".
  decision.flag_after = decision.switches     ? kSecondPassFlag
                        : decision.reset_flag ? kFirstPassFlag
                                              : record.flag_read.value_or("");
  return record;
}

// A file that does not exist (ENOENT) sets `missing` and gives ""; any other failure to open
// throws.
std::string ReadAll(const std::filesystem::path& file, bool& missing) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> stream(platform::OpenForReading(file), &std::fclose);
  if (!stream) {
    if (errno == ENOENT) {
      missing = true;
      return {};
    }
    throw platform::Failure({.file = platform::PathText(file), .action = "cannot read the day record",
                             .cause = std::strerror(errno)});
  }
  std::string text;
  char buffer[4096];
  // Reads in 4096-byte chunks until fread gives 0, then ferror tells a read error from the end of
  // the file.
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, stream.get())) > 0;) text.append(buffer, count);
  if (std::ferror(stream.get()) != 0) {
    throw platform::Failure(
        {.file = platform::PathText(file), .action = "cannot read the day record", .cause = "read error"});
  }
  return text;
}

}  // namespace

// Every part is zero-padded to a fixed width, so 7:30:01 on 15 December 2026 gives "2026-12-15
// 07:30:01".
std::string RecordTime(const platform::LocalTime& t) {
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Checks the shape alone, not the values: "2026-13-99 99:99:99" passes.
bool IsRecordTime(std::string_view value) {
  constexpr std::string_view kShape = "dddd-dd-dd dd:dd:dd";
  if (value.size() != kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (kShape[i] == 'd' ? value[i] < '0' || value[i] > '9' : value[i] != kShape[i]) return false;
  }
  return true;
}

std::string DayRecordText(const DayRecord& record) {
  std::string text =
      "# dailyfill's record of the day: what the run for the date decided and which of its steps are done.\r\n"
      "# Written by dailyfill at each step; a later start finishes a day that stopped partway.\r\n";
  // A hand-off begun under an older version keeps that version until a start has settled it: its
  // station file may have been renamed into the folder before anything recorded it.
  text += fmt::format("version{}{}\r\n", kSeparator, record.version);
  // Keys appear in the table's order and only where the writer gives a value; each line ends in CR
  // LF.
  for (const Field& field : Fields()) {
    if (const auto value = field.write(record)) text += fmt::format("{}{}{}\r\n", field.key, kSeparator, *value);
  }
  return text;
}

DayRecord ParseDayRecord(std::string_view text, const std::filesystem::path& file) {
  try {
    // Only RecordError is caught here; a failure of another type passes unchanged.
    return Parse(text);
  } catch (const RecordError& error) {
    throw platform::Failure(
        {.file = platform::PathText(file),
         .action = "cannot read the day record",
         .cause = error.what() +
                  "; deleting the file makes the next start take its day as not begun: a fill that it records as "
                  "committed would be made a second time, and a decided switch of the flag left unfinished"});
  }
}

std::optional<DayRecord> ReadDayRecord(const std::filesystem::path& file) {
  bool missing = false;
  const std::string text = ReadAll(file, missing);
  if (missing) return std::nullopt;
  return ParseDayRecord(text, file);
}

void WriteDayRecord(const std::filesystem::path& file, const DayRecord& record) {
  // The record is written whole before Commit, so a stop before Commit leaves the old record in
  // place.
  platform::ReplacingTextFile replacing(file, platform::TargetAccess::kKeepTargets);
  replacing.Write(DayRecordText(record));
  replacing.Commit();
}

}  // namespace run
