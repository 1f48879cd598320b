/*
 * Reads and documents every settings key from one table, Rows(). That table pairs each section and
 * key with a Parser: a text naming the accepted values, a `take` function that checks an entry and
 * stores it, and a `written` function that turns the stored value back into text. TakeSetting
 * finds an entry's row by section and key and calls its `take`. SettingsKeys asks each `written`
 * for the value held by a default-constructed RunSettings. Every refusal throws a
 * platform::Failure, and any value it quotes goes through RedactPassword first.
 */
#include "app/settings_keys.h"

#include <charconv>
#include <chrono>
#include <functional>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "campaign_db/dialect.h"
#include "db/connection.h"
#include "platform/duration_text.h"
#include "platform/failure.h"

namespace app {
namespace {

using std::chrono::seconds;

// Timeouts and the wait limit: a longer one would only hide a stuck run.
constexpr seconds kWeek = std::chrono::hours(24 * 7);

// [[noreturn]] lets a `take` lambda end with Refuse on a path that has no return.
[[noreturn]] void Refuse(std::string what) { throw platform::Failure(std::move(what)); }

// A value as a message may show it: a password pasted under the wrong key stays hidden.
std::string Shown(std::string_view value) { return db::RedactPassword(value); }

// How a key's value is read: the values it takes in words, what sets it, and how a value is written.
struct Parser {
  // The accepted values in words, for the help; empty for free text.
  std::string values;
  std::function<void(const IniEntry&, run::RunSettings&)> take;
  // This takes a non-const RunSettings because each field accessor yields a Value&.
  std::function<std::string(run::RunSettings&)> written;
};

// The setting `value` of the section `section`.
template <typename Section, typename Value>
auto Member(Section run::RunSettings::*section, Value Section::*value) {
  // `.*` groups left to right, so this is (settings.*section).*value. For example,
  // Member(campaign, &C::fetch_rows) yields settings.campaign.fetch_rows.
  return [=](run::RunSettings& settings) -> Value& { return settings.*section.*value; };
}

template <typename Field>
Parser Count(Field field, int minimum, int maximum) {
  // A maximum of INT_MAX is treated as no upper bound, so the help reads "0 or more" rather than
  // "0 to 2147483647".
  const bool unbounded = maximum == std::numeric_limits<int>::max();
  const std::string range =
      unbounded ? fmt::format("of at least {}", minimum) : fmt::format("from {} to {}", minimum, maximum);
  return {unbounded ? fmt::format("{} or more", minimum) : fmt::format("{} to {}", minimum, maximum),
          [=](const IniEntry& entry, run::RunSettings& settings) {
            int value = 0;
            const std::string_view text = entry.value;
            // All of these are refused: "12x" (end stops at x), "+5" (from_chars takes no '+'), an
            // out-of-range number like "99999999999" (result_out_of_range), and "" or "-0" by the
            // explicit checks.
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            // Digits alone: "-0" is refused like any other sign.
            if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size() ||
                value < minimum || value > maximum) {
              Refuse(fmt::format("{} must be a whole number {}, not '{}'", entry.key, range, Shown(entry.value)));
            }
            field(settings) = value;
          },
          [=](run::RunSettings& settings) { return std::to_string(field(settings)); }};
}

template <typename Field>
Parser Duration(Field field, seconds minimum) {
  using platform::DurationText;
  return {fmt::format("{} to {}", DurationText(minimum), DurationText(kWeek)),
          [=](const IniEntry& entry, run::RunSettings& settings) {
            const auto duration = platform::ParseDuration(entry.value);
            // A value is refused when ParseDuration gives nothing or when it falls outside
            // [minimum, kWeek]. A minimum of 0 lets "0" through, which wait_limit and
            // statement_timeout read as none.
            if (!duration || *duration < minimum || *duration > kWeek) {
              Refuse(fmt::format("{} must be a duration from {} to {} (a week), written as 45s, 90m, 23h or a number "
                                 "of seconds, not '{}'",
                                 entry.key, DurationText(minimum), DurationText(kWeek), Shown(entry.value)));
            }
            field(settings) = *duration;
          },
          [=](run::RunSettings& settings) { return DurationText(field(settings)); }};
}

template <typename Field, typename Value>
Parser Choice(Field field, std::vector<std::pair<std::string, Value>> choices) {
  std::string values;
  std::string names;
  // The help joins choices with " | ", and the message joins them as a list. For auto, multi_row,
  // array, single this gives "auto, multi_row, array or single": index 0 gets no separator, the
  // last gets " or ", the others ", ".
  for (std::size_t i = 0; i < choices.size(); ++i) {
    values += (i == 0 ? "" : " | ") + choices[i].first;
    names += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i].first;
  }
  return {values,
          [=](const IniEntry& entry, run::RunSettings& settings) {
            for (const auto& [name, value] : choices) {
              // Names must match exactly, with case counting.
              if (name != entry.value) continue;
              field(settings) = value;
              return;
            }
            Refuse(fmt::format("{} must be {}, not '{}'", entry.key, names, Shown(entry.value)));
          },
          [=](run::RunSettings& settings) {
            for (const auto& [name, value] : choices) {
              // The first choice holding the stored value names it. A value in no choice writes as
              // "".
              if (value == field(settings)) return name;
            }
            return std::string();
          }};
}

// Letters, digits, '+', '-' and '.' in any position, with at least one character.
bool IsSchemeName(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.')) {
      return false;
    }
  }
  return true;
}

// A connection string is shown by its scheme alone: the rest may hold a password, and a value
// that does not even start with a scheme may be a bare ODBC string with one.
template <typename Field>
Parser Connection(Field field) {
  return {"sqlite:PATH | odbc:CONNECTION-STRING",
          [=](const IniEntry& entry, run::RunSettings& settings) {
            const std::string_view value = entry.value;
            for (const std::string_view scheme : {db::kSqliteScheme, db::kOdbcScheme}) {
              // Anything after a known scheme prefix is taken whole. The prefix alone, with
              // nothing after it, is refused.
              if (!value.starts_with(scheme)) continue;
              if (value.size() == scheme.size()) Refuse(fmt::format("connection names nothing after '{}'", scheme));
              field(settings) = value;
              return;
            }
            // The message quotes only the part before the first colon, and only when it looks like
            // a scheme name. Without a colon, as in a bare "DSN=x;PWD=y", or with unusual
            // characters before it, none of the value is shown.
            const std::size_t colon = value.find(':');
            const std::string_view scheme = value.substr(0, colon);
            Refuse(colon != std::string_view::npos && IsSchemeName(scheme)
                       ? fmt::format("connection must be {} (the scheme '{}' is unknown)", db::kConnectionForms, scheme)
                       : fmt::format("connection must be {} (the value starts with neither)", db::kConnectionForms));
          },
          [=](run::RunSettings& settings) { return field(settings); }};
}

// Any text but an empty one.
template <typename Field>
Parser NonEmpty(Field field) {
  return {"",
          [=](const IniEntry& entry, run::RunSettings& settings) {
            // An empty value is refused with only the key named; the value itself is not quoted.
            if (entry.value.empty()) Refuse(fmt::format("{} must not be empty", entry.key));
            field(settings) = entry.value;
          },
          [=](run::RunSettings& settings) { return field(settings); }};
}

// Any text; empty for none.
template <typename Field>
Parser Text(Field field) {
  // Any text is stored, including an empty one.
  return {"", [=](const IniEntry& entry, run::RunSettings& settings) { field(settings) = entry.value; },
          [=](run::RunSettings& settings) { return field(settings); }};
}

// A time of day, "HH:MM".
template <typename Field>
Parser TimeOfDay(Field field) {
  return {"00:00 to 23:59",
          [=](const IniEntry& entry, run::RunSettings& settings) {
            const std::string_view text = entry.value;
            int hour = -1, minute = -1;
            // This needs exactly two digits, a colon, then two digits, so "7:30" and " 7:30" are
            // refused. A "-1:00" parses an hour of -1, which the range check then refuses.
            const bool form = text.size() == 5 && text[2] == ':' &&
                              std::from_chars(text.data(), text.data() + 2, hour).ptr == text.data() + 2 &&
                              std::from_chars(text.data() + 3, text.data() + 5, minute).ptr == text.data() + 5;
            if (!form || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
              Refuse(fmt::format("{} must be a time of day written HH:MM, from 00:00 to 23:59, not '{}'", entry.key,
                                 Shown(entry.value)));
            }
            // The time is stored as minutes since midnight: "07:30" becomes 450, and 450 is
            // written back as 450/60=7, 450%60=30, giving "07:30".
            field(settings) = std::chrono::minutes(hour * 60 + minute);
          },
          [=](run::RunSettings& settings) {
            const auto minutes = field(settings).count();
            return fmt::format("{:02}:{:02}", minutes / 60, minutes % 60);
          }};
}

std::vector<std::pair<std::string, std::string>> DialectChoices() {
  // "auto" comes first; each dialect is then stored under its own name, so the setting holds the
  // name text.
  std::vector<std::pair<std::string, std::string>> choices = {{"auto", "auto"}};
  for (const campaign_db::Dialect dialect : campaign_db::Dialects()) {
    const std::string name(campaign_db::DialectName(dialect));
    choices.emplace_back(name, name);
  }
  return choices;
}

struct Row {
  std::string_view section;
  std::string_view name;
  std::string_view help;
  Parser parser;
};

// The row order is the order of SettingsKeys, so of SettingsBlock. A section's keys must be
// adjacent, or its header is written again.
const std::vector<Row>& Rows() {
  using run::RunSettings;
  using C = campaign_db::CampaignSettings;
  using S = dialer::StationSettings;
  using R = run::ReportSettings;
  using K = run::CalendarSettings;
  constexpr auto campaign = &RunSettings::campaign;
  constexpr auto station = &RunSettings::station;
  constexpr auto report = &RunSettings::report;
  constexpr auto calendar = &RunSettings::calendar;
  // The table is built on the first call and kept for every later lookup.
  static const std::vector<Row> rows = {
      {"campaign", "connection", "the campaign database; a PATH is relative to the working folder",
       Connection(Member(campaign, &C::connection))},
      {"campaign", "dialect", "how the campaign statements are written; auto asks the driver",
       Choice(Member(campaign, &C::dialect), DialectChoices())},
      {"campaign", "fetch_rows", "rows fetched per round trip when reading the call list",
       Count(Member(campaign, &C::fetch_rows), 1, 10000)},
      {"campaign", "poll_seconds", "seconds between two tries of the control wait; 0 = back to back",
       Count(Member(campaign, &C::poll_seconds), 0, 3600)},
      {"campaign", "wait_limit", "the control wait gives up after this (exit 3); 0 = no limit",
       Duration(Member(campaign, &C::wait_limit), seconds(0))},
      {"campaign", "connect_timeout", "the longest a login may take",
       Duration(Member(campaign, &C::connect_timeout), seconds(1))},
      {"campaign", "statement_timeout", "one statement after the wait, where the driver supports it; 0 = none",
       Duration(Member(campaign, &C::statement_timeout), seconds(0))},
      {"station", "connection", "the store behind the station's alias, e.g. odbc:DSN=Virura_n",
       Connection(Member(station, &S::connection))},
      {"station", "folder", "the station folder, where the run writes its file of numbers",
       NonEmpty(Member(station, &S::folder))},
      {"station", "connect_timeout", "the longest a login may take",
       Duration(Member(station, &S::connect_timeout), seconds(1))},
      {"station", "statement_timeout", "one statement, where the driver supports it; 0 = none",
       Duration(Member(station, &S::statement_timeout), seconds(0))},
      {"station", "max_left_out", "rows the station cannot take are left out and warned; above this many the run exits 1",
       Count(Member(station, &S::max_left_out), 0, std::numeric_limits<int>::max())},
      {"station", "transactions", "none declares a store whose tables cannot roll back",
       Choice(Member(station, &S::transactions),
              std::vector<std::pair<std::string, dialer::StationTransactions>>{
                  {"auto", dialer::StationTransactions::kAuto}, {"none", dialer::StationTransactions::kNone}})},
      {"station", "insert_mode", "how the rows go to Inf over ODBC",
       Choice(Member(station, &S::insert_mode),
              std::vector<std::pair<std::string, dialer::InsertMode>>{{"auto", dialer::InsertMode::kAuto},
                                                                       {"multi_row", dialer::InsertMode::kMultiRow},
                                                                       {"array", dialer::InsertMode::kArray},
                                                                       {"single", dialer::InsertMode::kSingle}})},
      {"report", "metrics_file", "Prometheus textfile replaced at the start and end of every run; empty = none",
       Text(Member(report, &R::metrics_file))},
      {"report", "log_file", "each run's summary, warnings and failure are appended here; empty = none",
       Text(Member(report, &R::log_file))},
      {"calendar", "file", "the production calendar: holidays that run like a weekend, weekend days that run; "
                           "empty = none",
       Text(Member(calendar, &K::file))},
      {"calendar", "run_time", "when the scheduler starts the day's run, for the alert on a working day missed",
       TimeOfDay(Member(calendar, &K::run_time))},
  };
  return rows;
}

}  // namespace

std::vector<SettingsKey> SettingsKeys() {
  run::RunSettings defaults;
  std::vector<SettingsKey> keys;
  // The default shown for each key is rendered from a default-constructed RunSettings by the row's
  // own `written` function.
  for (const Row& row : Rows()) {
    keys.push_back({row.section, row.name, row.parser.values, row.parser.written(defaults), row.help});
  }
  return keys;
}

void TakeSetting(const IniEntry& entry, run::RunSettings& settings) {
  for (const Row& row : Rows()) {
    // The match needs both section and key, so a known key under the wrong section is refused as
    // unknown. `take` returns void, so its call can be returned directly.
    if (row.section == entry.section && row.name == entry.key) return row.parser.take(entry, settings);
  }
  Refuse(fmt::format("unknown key '{}' in [{}]", entry.key, entry.section));
}

}  // namespace app
