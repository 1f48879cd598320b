#!/usr/bin/env bash
# Checks the deployment files with the tools that read them.
#   check_deploy_files.sh units BUILD-DIR    the systemd units as `cmake --install` puts them:
#       systemd-analyze verify has nothing to say (it exits 0 even when it warns, so its output is
#       what counts), RuntimeMaxSec leaves the control wait its whole wait_limit, and the timers'
#       start at boot comes with --if-due-at-boot
#   check_deploy_files.sh task TASK-XML PROGRAM    the Task Scheduler task: UTF-16 with a
#       byte-order mark, well-formed (xmllint), its ExecutionTimeLimit above wait_limit, and a boot
#       trigger whose start the program takes with --if-due-at-boot
#   check_deploy_files.sh alerts PROMTOOL RULES RULE-TESTS    the Prometheus alert rules pass
#       promtool's checks and its unit tests
#   check_deploy_files.sh manual GENERATOR PROGRAM    the manual pages GENERATOR writes render at
#       80 columns without a warning from man-db, and dailyfill(1) names every option and command
#       that PROGRAM's --help and its commands' --help list
# wait_limit is the program's default, as its --help shows it.
set -euo pipefail

fail() { echo "FAILED: $*" >&2; exit 1; }

# Microseconds of a duration that systemd reads (23h30min, 23h, 90m, 45s, 3600).
microseconds() {
  LC_ALL=C systemd-analyze timespan "$1" | sed -n 's/^ *us: //p'
}

# The default wait_limit of `program`, in microseconds.
default_wait_limit() {
  local limit
  limit=$("$1" --help | sed -n 's/^wait_limit *= *\([^ ;]*\).*/\1/p')
  [ -n "$limit" ] || fail "$1 --help shows no default wait_limit"
  [ "$(microseconds "$limit")" != 0 ] || fail "the default wait_limit is 0 (no limit): no run time limit is above it"
  microseconds "$limit"
}

check_units() {
  local build=$1 units output
  stage=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-units-XXXXXX")  # global: the EXIT trap removes it
  trap 'rm -rf "$stage"' EXIT
  cmake --install "$build" --prefix "$stage" >/dev/null
  units=$stage/lib/systemd/system
  # The service names the staged program, so verify also finds out whether it is there and runs.
  # --if-due-at-boot: the timer's start at boot (OnBootSec=) must not write a weekend's or a done
  # day's lines at every boot.
  grep -qx "ExecStart=$stage/bin/dailyfill --config $stage/etc/dailyfill/dailyfill.ini --if-due-at-boot" "$units/dailyfill.service" ||
    fail "dailyfill.service does not start the installed program with --if-due-at-boot: $(grep '^ExecStart=' "$units/dailyfill.service")"
  grep -qx "ExecStart=$stage/bin/dailyfill --config $stage/etc/dailyfill/%i.ini --if-due-at-boot" "$units/dailyfill@.service" ||
    fail "dailyfill@.service does not start the installed program with its instance's settings and --if-due-at-boot: $(grep '^ExecStart=' "$units/dailyfill@.service")"
  local timer
  for timer in dailyfill.timer dailyfill@.timer; do
    grep -q '^OnBootSec=' "$units/$timer" || fail "$timer has no OnBootSec=: a run lost with its host is not finished when it is back"
  done
  # The template is verified as an instance of it, as systemd loads it; verify also finds the
  # manual pages the units name, among those this install put there.
  local instances
  instances=$(mktemp -d "$stage/instances-XXXXXX")
  ln -s "$units/dailyfill@.service" "$instances/dailyfill@north.service"
  ln -s "$units/dailyfill@.timer" "$instances/dailyfill@north.timer"
  output=$(MANPATH="$stage/share/man:" systemd-analyze verify "$units/dailyfill.service" "$units/dailyfill.timer" \
    "$instances/dailyfill@north.service" "$instances/dailyfill@north.timer" 2>&1) ||
    fail "systemd-analyze verify failed: $output"
  [ -z "$output" ] || fail "systemd-analyze verify: $output"

  local runtime wait_limit
  runtime=$(sed -n 's/^RuntimeMaxSec=//p' "$units/dailyfill.service")
  [ -n "$runtime" ] || fail "dailyfill.service sets no RuntimeMaxSec"
  wait_limit=$(default_wait_limit "$stage/bin/dailyfill")
  [ "$(microseconds "$runtime")" -gt "$wait_limit" ] ||
    fail "RuntimeMaxSec=$runtime would stop a run still within its control wait"
  echo "dailyfill.service, dailyfill.timer and an instance of dailyfill@.service and dailyfill@.timer verified; RuntimeMaxSec=$runtime"
}

check_task() {
  local task=$1 program=$2
  [ "$(head -c 2 "$task" | od -An -tx1 | tr -d ' ')" = fffe ] ||
    fail "$task does not start with the UTF-16 (little-endian) byte-order mark"
  iconv -f UTF-16 -t UTF-8 "$task" | head -n 1 | grep -q '^<?xml version="1.0" encoding="UTF-16"?>' ||
    fail "$task does not declare encoding=\"UTF-16\""
  xmllint --noout "$task" || fail "$task is not well-formed"

  local limit hours minutes seconds wait_limit
  limit=$(xmllint --xpath "string(//*[local-name()='Settings']/*[local-name()='ExecutionTimeLimit'])" "$task")
  # Task Scheduler writes durations as PT#H#M#S.
  [[ $limit =~ ^PT(([0-9]+)H)?(([0-9]+)M)?(([0-9]+)S)?$ ]] || fail "ExecutionTimeLimit '$limit' is not PT#H#M#S"
  hours=${BASH_REMATCH[2]:-0} minutes=${BASH_REMATCH[4]:-0} seconds=${BASH_REMATCH[6]:-0}
  wait_limit=$(default_wait_limit "$program")
  [ $(((hours * 3600 + minutes * 60 + seconds) * 1000000)) -gt "$wait_limit" ] ||
    fail "ExecutionTimeLimit $limit would stop a run still within its control wait"
  # The boot trigger's start must not write a weekend's or a done day's lines at every boot.
  local boot arguments
  boot=$(xmllint --xpath "count(//*[local-name()='Triggers']/*[local-name()='BootTrigger'])" "$task")
  arguments=$(xmllint --xpath "string(//*[local-name()='Exec']/*[local-name()='Arguments'])" "$task")
  [ "$boot" = 1 ] || fail "$task has no boot trigger: a run lost with its host is not finished when it is back"
  [[ " $arguments " == *" --if-due-at-boot "* ]] ||
    fail "$task has a boot trigger, and its action's arguments '$arguments' lack --if-due-at-boot"
  "$program" --if-due-at-boot --help >/dev/null || fail "$program does not take --if-due-at-boot"
  echo "$(basename "$task"): UTF-16 with a byte-order mark, well-formed; ExecutionTimeLimit $limit; a boot trigger, its start --if-due-at-boot"
}

check_alerts() {
  local promtool=$1 rules=$2 tests=$3
  [ -x "$promtool" ] || fail "no promtool at $promtool: scripts/install-deps fetches it"
  "$promtool" check rules "$rules" || fail "promtool check rules $rules"
  "$promtool" test rules "$tests" || fail "promtool test rules $tests"
}

check_manual() {
  local generator=$1 program=$2 page warnings command name missing=()
  pages=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-man-XXXXXX")  # global: the EXIT trap removes it
  trap 'rm -rf "$pages"' EXIT
  "$generator" "$pages" || fail "$generator could not write the manual pages"
  for page in dailyfill.1 dailyfill.ini.5; do
    warnings=$(MANWIDTH=80 man --warnings -l "$pages/$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man --warnings -l $page: $warnings"
  done
  # The options as --help lists them (-h,--help, --config TEXT, --date TEXT:YYYY-MM-DD ...) and the
  # commands; roff writes their minus signs as \-.
  for command in "" export check plan; do
    # Only the names that begin an option's line: its help text may hold a hyphen too ("top-up").
    for name in $("$program" $command --help | sed -n '/^Options:/,/^$/p' | awk '$1 ~ /^-/ { print $1 }' | tr ',' ' '); do
      grep -qF -- "\\fB${name//-/\\-}\\fR" "$pages/dailyfill.1" || missing+=("$name")
    done
  done
  for command in $("$program" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }'); do
    grep -qF "\\fBdailyfill $command\\fR" "$pages/dailyfill.1" || missing+=("$command")
  done
  [ ${#missing[@]} -eq 0 ] || fail "dailyfill(1) does not describe: ${missing[*]}"
  echo "dailyfill.1 and dailyfill.ini.5 render without a warning; dailyfill.1 describes every option and command"
}

case "${1:-}" in
  units) check_units "$2" ;;
  task) check_task "$2" "$3" ;;
  alerts) check_alerts "$2" "$3" "$4" ;;
  manual) check_manual "$2" "$3" ;;
  *) echo "usage: $0 units BUILD-DIR | task TASK-XML PROGRAM | alerts PROMTOOL RULES RULE-TESTS | manual GENERATOR PROGRAM" >&2; exit 2 ;;
esac
