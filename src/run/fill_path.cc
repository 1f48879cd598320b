/*
 * Looks up a fill path's spellings in one table, one row per FillPath value, and maps a day
 * record's spelling back to its path.
 */
#include "run/fill_path.h"

namespace run {
namespace {

constexpr FillPathNames kNames[] = {
    {FillPath::kNotReached, "not_decided", "", "", ""},
    {FillPath::kDayOff, "weekend", "weekend", "weekend: no run", "weekend"},
    {FillPath::kNoTopUp, "no_top_up", "none", "no top-up: the flag is neither \"0\" nor \"1\"", "no top-up (flag)"},
    {FillPath::kMonthStart, "month_start", "month_start", "month start", "* month start"},
    {FillPath::kFirstPass, "first_pass", "first_pass", "first pass", "first pass"},
    {FillPath::kSecondPass, "second_pass", "second_pass", "second pass", "second pass"},
};

}  // namespace

const FillPathNames& NamesOf(FillPath path) {
  for (const FillPathNames& names : kNames) {
    if (names.path == path) return names;
  }
  // A value with no row falls back to the kNotReached row, whose spellings other than the record's
  // are empty.
  return kNames[0];
}

std::optional<FillPath> PathOfRecordName(std::string_view name) {
  for (const FillPathNames& names : kNames) {
    // Matching is exact, so "not_decided" maps back to kNotReached like any other spelling.
    if (names.record == name) return names.path;
  }
  return std::nullopt;
}

}  // namespace run
