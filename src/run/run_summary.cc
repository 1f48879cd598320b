/*
 * Turns a RunReport into the indented block of lines printed after a run or an export. SummaryText
 * picks the heading from the kind, week day and date. A day found done gets one line and its
 * figures; otherwise it writes what the fill did (WhatItWas), then a failure's advice (NextStep)
 * and notes on a finished switch, an earlier day, missed working days and the 10th. The figures
 * and durations close the block. A run's figures come from the day record, so they show whichever
 * start made them; an export's come from what it handed over.
 */
#include "run/run_summary.h"


#include <fmt/format.h>

#include "platform/date_time_text.h"
#include "platform/path_text.h"
#include "platform/visible_text.h"
#include "run/day_state.h"
#include "run/fill_rules.h"

namespace run {
namespace {

// "0.4 s" below a minute, "12 min 5 s" below an hour, "2 h 3 min" above.
std::string Took(std::chrono::milliseconds duration) {
  const auto ms = duration.count();
  // Below a minute one decimal is kept: 400 ms gives "0.4 s".
  if (ms < 60'000) return fmt::format("{:.1f} s", static_cast<double>(ms) / 1000.0);
  const auto seconds = ms / 1000;
  // 125'000 ms is 125 s, giving "2 min 5 s".
  if (seconds < 3600) return fmt::format("{} min {} s", seconds / 60, seconds % 60);
  // 7'380'000 ms is 7380 s, giving "2 h 3 min": the seconds past the minute are dropped.
  return fmt::format("{} h {} min", seconds / 3600, seconds % 3600 / 60);
}

// A step this start did not do: an earlier start did it, or nobody did.
std::string TookElsewhere(bool done) { return done ? "(earlier start)" : "-"; }

std::string Remaining(const RunReport& report) {
  const std::optional<std::int64_t> remaining = report.decision().LastRemaining();
  // Empty when the decision holds no remaining count.
  return remaining ? fmt::format("{} users of the previous list still to complete", *remaining) : "";
}

std::string WhatItWas(const RunReport& report) {
  // An export is described alone, whatever its decision says.
  if (report.kind == RunKind::kExport) return "the call list as it stands handed to the station again (no wait, no fill)";
  const DayDecision& decision = report.decision();
  switch (decision.path) {
    case FillPath::kNotReached:
      return "stopped before the fill";
    case FillPath::kDayOff:
      return KindText(decision.day) + ", nothing to do";
    case FillPath::kNoTopUp:
      return fmt::format("no top-up and no hand-off: Flag.txt held {}",
                         platform::VisibleText(report.day.flag_read.value_or("")));
    case FillPath::kMonthStart:
      return fmt::format("month start, {}; the flag reset to \"0\"", Remaining(report));
    case FillPath::kFirstPass:
      if (decision.switches) {
        return "first pass, the previous list completed: the flag switched to \"1\", the second pass starts next run";
      }
      return fmt::format("first pass, {}", Remaining(report));
    case FillPath::kSecondPass: {
      // A missing quota or divisor falls back to 0 before the check below.
      const std::int64_t quota = decision.quota.value_or(0);
      const std::uint16_t divisor = decision.divisor.value_or(0);
      // From the 23rd on no day is left: the divisor is 0 or has wrapped round.
      if (IsPastTheQuotaDays(divisor)) {
        return fmt::format("second pass, 'L' quota {} (past the 22nd; {})", quota, Remaining(report));
      }
      return fmt::format("second pass, 'L' quota {} ({} over {} days up to the 22nd)", quota, Remaining(report),
                         divisor);
    }
  }
  // Reached only for a path value outside the listed cases.
  return "";
}

std::string RowsAdded(const FillRows& rows) {
  std::string added;
  // Counts are joined in the order month start, previous list, full list, and an insert with no
  // count is skipped. With previous 120 and full 30 this gives "120 'L' (previous list), 30 'S'
  // (full list)"; with no counts at all it gives "none".
  const auto add = [&](const std::optional<std::int64_t>& count, const char* what) {
    if (!count) return;
    if (!added.empty()) added += ", ";
    added += fmt::format("{} {}", *count, what);
  };
  add(rows.month_start, "unmarked (month start)");
  add(rows.previous_list, "'L' (previous list)");
  add(rows.full_list, "'S' (full list)");
  return added.empty() ? "none" : added;
}

// What the day added and what the station got: the day's, whoever made which step; for an
// export, what this start handed over.
struct Figures {
  FillRows rows_added;
  std::optional<HandOffFigures> hand_off;  // none: nothing handed over
  std::filesystem::path file;
};

Figures FiguresOf(const RunReport& report) {
  // An export has no rows added, since it does no fill, and its file is the exported one rather
  // than the day's.
  if (report.kind == RunKind::kExport) return {{}, report.exported, report.exported_file};
  return {report.day.rows_added, report.day.hand_off, report.StationFile()};
}

std::string HandedOver(const HandOffFigures& hand_off, const std::filesystem::path& file) {
  // The plural follows passes: 1 gives "1 pass", 2 gives "2 passes".
  return fmt::format("{} rows to Inf and {} ({} bytes), {} pass{}", hand_off.rows, platform::PathText(file),
                     hand_off.file_bytes, hand_off.passes, hand_off.passes == 1 ? "" : "es");
}

// The lines of what the day added and handed over.
std::string FigureLines(const Figures& figures, bool with_rows_added) {
  std::string text;
  // Exports pass false here, as they add no rows.
  if (with_rows_added) text += fmt::format("  rows added:    {}\n", RowsAdded(figures.rows_added));
  if (figures.hand_off) {
    text += fmt::format("  call list:     {} rows\n", figures.hand_off->call_list_rows);
    text += fmt::format("  handed over:   {}\n", HandedOver(*figures.hand_off, figures.file));
  } else {
    text += "  handed over:   nothing\n";
  }
  // With nothing handed over, rows left out shows 0.
  text += fmt::format("  rows left out: {}\n", figures.hand_off ? figures.hand_off->rows_left_out : 0);
  return text;
}

// The line of an earlier day this start finished.
std::string EarlierDayLine(const RunReport& report) {
  // Callers must have set earlier_day; SummaryText calls this only then.
  const DayRecord& day = *report.earlier_day;
  const platform::LocalTime date = day.decision.day.date;
  std::string what = fmt::format("{} {} finished: its fill committed at {}", platform::WeekDayName(date.week_day),
                                 day.date, day.fill_committed);
  if (day.hand_off) {
    // The earlier day's file is built from the station folder and its own recorded name, as
    // StationFile does for the current day.
    what += "; handed over " + HandedOver(*day.hand_off, report.station_folder / platform::PathFromUtf8(day.station_file));
    what += fmt::format(", {} rows left out", day.hand_off->rows_left_out);
  } else {
    what += "; its list goes to the station with today's";
  }
  if (day.decision.switches) what += "; the previous list completed: the flag switched to \"1\"";
  return fmt::format("  earlier day:   {}\n", what);
}

// What to do after a failed start, from what the next start would do for the day's record.
std::string NextStep(const RunReport& report) {
  // Where start_again is set, the advice quotes it; otherwise it names dailyfill.
  const std::string again = report.start_again.empty() ? std::string("start dailyfill again")
                                                       : "start it again (" + report.start_again + ")";
  // A day already done needs no restart, so this is checked before the exit status or the fill.
  if (report.day.Done()) {
    return fmt::format("the day {} is done, its list with the station; the next run is the next day's", report.day.date);
  }
  // Exit status 3 gets the control-mark advice; any other status falls through to the fill's
  // state.
  if (report.exit_status == 3) {
    return fmt::format("ask whoever fills the campaign database for the control mark of {}; once it is there, {}: "
                       "it does the day",
                       report.date(), again);
  }
  // A committed fill is finished by the next start rather than redone.
  if (FillCommitted(StateOf(report.day))) {
    return fmt::format("mend what the failure names, then {}: it finishes the day from its committed fill, never "
                       "filling it twice",
                       again);
  }
  return fmt::format("mend what the failure names, then {}: it does the day", again);
}

}  // namespace

std::string SummaryText(const RunReport& report) {
  const bool is_export = report.kind == RunKind::kExport;
  // The date falls back to the start's clock reading when the day record has no date yet.
  const std::string day = fmt::format("{} of {} {}", is_export ? "hand-off" : "run",
                                      platform::WeekDayName(report.WeekDay()),
                                      report.date().empty() ? platform::DateText(report.started) : report.date());
  const Figures figures = FiguresOf(report);
  // A done day returns early: no failure line, notes or durations follow.
  if (report.day_was_done) {
    // A record without an exit status reads as 0.
    const int status = report.day.exit_status.value_or(0);
    return fmt::format("{}: the day was done at {} ({}): nothing to do; --again tops it up again\n", day,
                       report.day.done,
                       status == 0 ? std::string("exit status 0")
                                   : fmt::format("exit status {}: {}", status, report.day.failure)) +
           FigureLines(figures, true);
  }
  std::string what = WhatItWas(report);
  if (report.finished_day) what = "finished the day a run before stopped partway: " + what;
  // The prefixes stack with --again outermost, e.g. "a second top-up of the day (--again):
  // finished the day a run before stopped partway: first pass, ...".
  if (report.day.again && !is_export) what = "a second top-up of the day (--again): " + what;
  // A failed run says so first: its figures below show how far it got.
  std::string text = report.failure.empty()
                         ? fmt::format("{}: {}\n", day, what)
                         : fmt::format("{} FAILED at {}: {}\n  got to:        {}\n", day, PartName(report.step),
                                       report.failure, what);
  // Exports get no next-step line.
  if (!report.failure.empty() && !is_export) {
    text += fmt::format("  next:          {}\n", NextStep(report));
  }
  if (!report.switch_finished_for.empty()) {
    text += fmt::format("  switch:        the switch to the second pass that the run for {} decided is finished: "
                        "Flag.txt \"1\", the 'L' completions purged\n",
                        report.switch_finished_for);
  }
  if (report.earlier_day) text += EarlierDayLine(report);
  if (report.working_days) {
    // One line for each missed working day the review found.
    for (const KindOfDay& missed : report.working_days->missed) {
      text += fmt::format("  missed:        the working day {} {} went by without its run\n",
                          platform::WeekDayName(missed.date.week_day), platform::DateText(missed.date));
    }
  }
  if (report.tenth_off) {
    text += fmt::format("  note:          the 10th {}: this month has no month start and no reset of the flag\n",
                        DayOffText(*report.tenth_off));
  }
  // A day off stops after the notes: it has no figures or durations.
  if (report.decision().path == FillPath::kDayOff) return text;
  text += FigureLines(figures, !is_export);
  if (report.reached_station) {
    text += fmt::format("  station:       the list reached Inf and {} before the run ended; the next start records "
                        "the hand-off as made\n",
                        platform::PathText(report.StationFile()));
  }
  text += "  took:          ";
  // An export's durations line holds only the export.
  if (!is_export) {
    const DayRecord& day = report.day;
    text += "control wait ";
    if (report.took.control_wait) {
      text += fmt::format("{} ({} {})", Took(*report.took.control_wait), day.control_tries,
                          day.control_tries == 1 ? "try" : "tries");
    } else {
      // Without this start's own wait, a try count above 0 in the record means an earlier start
      // waited.
      text += TookElsewhere(day.control_tries > 0);
    }
    // A commit time in the record marks the fill as an earlier start's.
    text += ", fill " + (report.took.fill ? Took(*report.took.fill) : TookElsewhere(!day.fill_committed.empty())) + ", ";
  }
  text += "export " + (report.took.hand_off ? Took(*report.took.hand_off)
                                            : TookElsewhere(!is_export && report.day.hand_off.has_value()));
  return text + "\n";
}

}  // namespace run
