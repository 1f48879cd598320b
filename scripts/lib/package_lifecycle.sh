# The Debian package's life on a booted Debian system (scripts/lib/container.sh): install, runs
# of the hardened service against SQLite and against the test servers through psqlODBC and
# MariaDB's driver, upgrade, remove and purge, with what is left listed after each step.
# Source this file with container.sh and servers.sh (the servers started), then:
#   package_lifecycle DEB UPGRADE-DEB FOLDER
# UPGRADE-DEB is the same package rebuilt under a higher version; FOLDER holds the container's
# copy of the image and its boot log. Fails at the first step that does not do what it should.

_lifecycle_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
# shellcheck source=demo_data.sh
source "$_lifecycle_root/scripts/lib/demo_data.sh"

_lifecycle_fail() { echo "package lifecycle: FAILED: $*" >&2; return 1; }
_lifecycle_step() { echo "-- $* ($((SECONDS - _lifecycle_started)) s since the boot)"; }
_lifecycle_in() { container_run "$@"; }
_lifecycle_sh() { container_run /bin/sh -c "$1"; }

# What the package and the job keep on the system, one line per file with owner and mode.
_lifecycle_left() {
  echo "   left: $(_lifecycle_sh 'for path in /etc/dailyfill /var/lib/dailyfill /var/log/dailyfill \
      /etc/systemd/system/timers.target.wants/dailyfill*.timer /var/lib/systemd/timers/stamp-dailyfill* \
      /var/lib/prometheus/node-exporter/*.prom /usr/bin/dailyfill; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    find "$path" -mindepth 0 -printf "%p %u:%g %m\n"
  done; getent passwd dailyfill >/dev/null && echo "user dailyfill"' | paste -sd ';' | sed 's/;/; /g')"
}

_lifecycle_expect() {
  local what=$1 expected=$2 actual=$3
  [ "$actual" = "$expected" ] || _lifecycle_fail "$what: '$actual', not '$expected'"
}

# Runs the service once, the clock of the run set to `moment` (a drop-in preloading faketime:
# the unit itself stays as packaged), and checks it ended with exit 0 and no warning.
_lifecycle_run_service() {
  local moment=$1 status result warnings
  _lifecycle_sh "mkdir -p /etc/systemd/system/dailyfill.service.d && printf '[Service]\nEnvironment=LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \"FAKETIME=@$moment\"\n' >/etc/systemd/system/dailyfill.service.d/clock.conf && systemctl daemon-reload" || return 1
  _lifecycle_in systemctl start --wait dailyfill.service
  status=$(_lifecycle_in systemctl show -p ExecMainStatus --value dailyfill.service)
  result=$(_lifecycle_in systemctl show -p Result --value dailyfill.service)
  warnings=$(_lifecycle_in journalctl -q -u dailyfill.service -p warning --no-pager --since "-10min" --output=cat)
  if [ "$status" != 0 ] || [ "$result" != success ] || [ -n "$warnings" ]; then
    _lifecycle_in journalctl -q -u dailyfill.service --no-pager -n 30 >&2
    _lifecycle_fail "the service's run at $moment: exit status $status, result $result${warnings:+, warnings: $warnings}"
    return 1
  fi
  echo "   the service ran at $moment: ExecMainStatus=$status, Result=$result, no warning in the journal"
}

# The settings file as the operator edits it: the connections, the station folder, the log file
# and the metrics file of node-exporter's textfile folder.
_lifecycle_settings() {
  _lifecycle_sh "cat >/etc/dailyfill/dailyfill.ini" <<INI
[campaign]
connection = $1
poll_seconds = 1
[station]
connection = $2
folder = ${3:-station}
[report]
log_file = /var/log/dailyfill/dailyfill.log
metrics_file = /var/lib/prometheus/node-exporter/dailyfill.prom
INI
}

# The station's hand-off of the last run: the newest station file's line count in `folder`
# (the working folder's station/ by default).
_lifecycle_station_lines() {
  _lifecycle_sh "ls -t ${1:-/var/lib/dailyfill/station}/*.txt | head -n 1 | xargs cat | wc -l"
}

_lifecycle_install() {
  local deb=$1 root
  root=$(container_root)
  _lifecycle_step "install $(basename "$deb") with its dependencies"
  cp "$deb" "$root/root/" || return 1
  _lifecycle_in apt-get install -y -q --no-install-recommends "/root/$(basename "$deb")" >"$_lifecycle_folder/install.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/install.log" >&2; _lifecycle_fail "apt-get install failed"; return 1; }
  _lifecycle_expect "the timer after install (enabled?)" disabled "$(_lifecycle_in systemctl is-enabled dailyfill.timer)" || return 1
  _lifecycle_expect "the timer after install (active?)" inactive "$(_lifecycle_in systemctl is-active dailyfill.timer)" || return 1
  _lifecycle_expect "the settings file's owner and mode" "root:dailyfill 640" \
    "$(_lifecycle_in stat -c '%U:%G %a' /etc/dailyfill/dailyfill.ini)" || return 1
  _lifecycle_expect "the settings file's override" "root dailyfill 640 /etc/dailyfill/dailyfill.ini" \
    "$(_lifecycle_in dpkg-statoverride --list /etc/dailyfill/dailyfill.ini)" || return 1
  _lifecycle_expect "Flag.txt of a new installation" "30 0d 0a" "$(od -An -tx1 "$root/var/lib/dailyfill/Flag.txt" | xargs)" || return 1
  _lifecycle_expect "When.txt of a new installation" "dailyfill:dailyfill 640 0" \
    "$(_lifecycle_in stat -c '%U:%G %a %s' /var/lib/dailyfill/When.txt)" || return 1
  echo "   nothing enabled or started; settings root:dailyfill 0640 (dpkg-statoverride); When.txt and Flag.txt made"
  # The packaged settings are read, and name databases that are not there until edited.
  local check status=0
  check=$(_lifecycle_sh 'cd /var/lib/dailyfill && runuser -u dailyfill -- dailyfill check' 2>&1) || status=$?
  [ "$status" = 1 ] && [[ $check == "ok    settings: /etc/dailyfill/dailyfill.ini"* ]] ||
    { echo "$check" >&2; _lifecycle_fail "dailyfill check on the packaged settings: exit $status"; return 1; }
  echo "   dailyfill check in the working folder, no --config: it finds /etc/dailyfill/dailyfill.ini, and fails at the databases until they are edited"
  _lifecycle_left
}

# The manual pages render without a warning and `man` finds them; the log rotation is valid.
_lifecycle_documents() {
  local page warnings
  for page in /usr/share/man/man1/dailyfill.1.gz /usr/share/man/man5/dailyfill.ini.5.gz; do
    warnings=$(_lifecycle_sh "MANWIDTH=80 man --warnings -l $page 2>&1 >/dev/null")
    [ -z "$warnings" ] || _lifecycle_fail "man --warnings -l $page: $warnings" || return 1
  done
  _lifecycle_expect "man -w dailyfill" /usr/share/man/man1/dailyfill.1.gz "$(_lifecycle_in man -w dailyfill)" || return 1
  _lifecycle_expect "man -w dailyfill.ini" /usr/share/man/man5/dailyfill.ini.5.gz "$(_lifecycle_in man -w dailyfill.ini)" || return 1
  echo "   man dailyfill and man dailyfill.ini found; both render at 80 columns without a warning"
}

_lifecycle_security() {
  local exposure
  exposure=$(_lifecycle_in systemd-analyze security --no-pager dailyfill.service | sed -n 's/.*Overall exposure level for dailyfill.service: \([0-9.]*\).*/\1/p')
  [ -n "$exposure" ] || _lifecycle_fail "systemd-analyze security gave no exposure level" || return 1
  echo "   systemd-analyze security dailyfill.service: exposure $exposure (at most 2.5)"
  awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || _lifecycle_fail "exposure $exposure is above 2.5"
}

_lifecycle_sqlite_run() {
  local root seed lines rows check
  root=$(container_root)
  _lifecycle_step "the operator's steps: settings (SQLite), check as the dailyfill user, the timer enabled; a run of the hardened service"
  seed=$(mktemp -d "$_lifecycle_folder/sqlite-XXXXXX") || return 1
  demo_seed "$seed" sqlite:campaign.db sqlite:station.db >/dev/null || return 1
  sqlite3 "$seed/campaign.db" "insert into ctrl_lst_obz (date_update) values ('2026-12-15 05:00:00')" || return 1
  cp "$seed/campaign.db" "$seed/station.db" "$root/var/lib/dailyfill/" || return 1
  _lifecycle_sh 'cd /var/lib/dailyfill && chown dailyfill:dailyfill campaign.db station.db && install -d -o dailyfill -g dailyfill -m 0750 station
    install -d -m 0755 /var/lib/prometheus/node-exporter && setfacl -m u:dailyfill:rwx /var/lib/prometheus/node-exporter' || return 1
  _lifecycle_settings sqlite:campaign.db sqlite:station.db || return 1
  _lifecycle_sh 'cd /var/lib/dailyfill && runuser -u dailyfill -- faketime "2026-12-15 07:00:00" dailyfill check' >"$_lifecycle_folder/check.log" 2>&1 ||
    { cat "$_lifecycle_folder/check.log" >&2; _lifecycle_fail "dailyfill check as the dailyfill user"; return 1; }
  echo "   dailyfill check as the dailyfill user: $(grep -c '^ok' "$_lifecycle_folder/check.log") items ok"
  grep '^warn' "$_lifecycle_folder/check.log" | sed 's/^/   /'
  _lifecycle_run_service "2026-12-15 07:30:00" || return 1
  # The timers' start at boot comes 5 s after the boot here, not two minutes (a drop-in: the list
  # of the timer's triggers emptied, then given again), and so at once when a timer is enabled:
  # the day done, it does nothing and writes no line.
  _lifecycle_sh "for timer in dailyfill.timer dailyfill@.timer; do mkdir -p /etc/systemd/system/\$timer.d &&
    printf '[Timer]\nOnBootSec=\nOnCalendar=*-*-* 07:30\nOnBootSec=5s\n' >/etc/systemd/system/\$timer.d/boot.conf; done &&
    systemctl daemon-reload" || return 1
  _lifecycle_expect "the timer's triggers with the test's drop-in" "{ OnBootUSec=5s ; next_elapse=0 }" \
    "$(_lifecycle_in systemctl show -p TimersMonotonic --value dailyfill.timer)" || return 1
  _lifecycle_in systemctl enable --now dailyfill.timer 2>/dev/null || return 1
  _lifecycle_await_boot_start dailyfill.timer inactive || return 1
  _lifecycle_in journalctl -q -u dailyfill.service --no-pager --output=cat |
    grep -qx 'dailyfill: the start at boot does nothing: the run of 15.12.2026 is done.' ||
    _lifecycle_fail "the timer's start at boot did not say that the day is done" || return 1
  echo "   the timer enabled: its start at boot came at once and did nothing, the day done"
  lines=$(_lifecycle_station_lines)
  rows=$(sqlite3 "$root/var/lib/dailyfill/station.db" "select count(*) from Inf")
  _lifecycle_expect "Inf's rows beside the station file's lines" "$lines" "$rows" || return 1
  _lifecycle_expect "the run log's lines" 2 "$(wc -l <"$root/var/lib/dailyfill/When.txt")" || return 1
  _lifecycle_expect "the log file's owner and mode (UMask=0027)" "dailyfill:dailyfill 640" \
    "$(_lifecycle_in stat -c '%U:%G %a' /var/log/dailyfill/dailyfill.log)" || return 1
  grep -q '^dailyfill_last_run_exit_code{campaign="dailyfill"} 0$' "$root/var/lib/prometheus/node-exporter/dailyfill.prom" ||
    _lifecycle_fail "the metrics file in node-exporter's folder does not hold the run's exit code 0" || return 1
  echo "   $rows rows in Inf and the station file; When.txt's two lines; the log file; the metrics in node-exporter's folder"
  # The alert dates each working day by [calendar] run_time: check tells a timer that keeps another.
  _lifecycle_sh 'printf "[calendar]\nrun_time = 08:15\n" >>/etc/dailyfill/dailyfill.ini' || return 1
  check=$(_lifecycle_sh 'cd /var/lib/dailyfill && runuser -u dailyfill -- faketime "2026-12-15 09:00:00" dailyfill check' 2>&1) || true
  [[ $check == *"warn  service timer dailyfill.timer: it starts the run at 07:30, [calendar] run_time says 08:15"* ]] ||
    { echo "$check" >&2; _lifecycle_fail "check does not warn of a run_time of 08:15 against the timer's 07:30"; return 1; }
  _lifecycle_settings sqlite:campaign.db sqlite:station.db || return 1
  echo "   check warned of [calendar] run_time = 08:15 against the timer's 07:30"
  _lifecycle_left
}

_lifecycle_rotation() {
  local output
  _lifecycle_step "log rotation"
  output=$(_lifecycle_in logrotate -d /etc/logrotate.d/dailyfill 2>&1) || { echo "$output" >&2; _lifecycle_fail "logrotate -d"; return 1; }
  if echo "$output" | grep -qi 'error'; then echo "$output" >&2; _lifecycle_fail "logrotate -d reports an error"; return 1; fi
  _lifecycle_in logrotate -f -s /run/dailyfill-logrotate.state /etc/logrotate.d/dailyfill || return 1
  _lifecycle_expect "the log folder after a forced rotation" "dailyfill.log dailyfill:dailyfill 640 0;dailyfill.log.1 dailyfill:dailyfill 640" \
    "$(_lifecycle_sh 'cd /var/log/dailyfill && for f in *; do stat -c "%n %U:%G %a" "$f" | tr "\n" " "; [ "$f" = dailyfill.log ] && stat -c %s "$f" | tr "\n" " "; echo; done' | sed 's/ *$//' | paste -sd ';')" || return 1
  echo "   logrotate -d clean; a forced rotation moved the log aside as the dailyfill user and started a new one"
}

# The quick start of the README's "Linux (systemd)", step by step: the campaign in PostgreSQL
# through psqlODBC and the station's Inf in MariaDB through its driver, reached through the data
# sources of /etc/odbc.ini as the README writes them (its hosts, ports and databases replaced by
# the test servers'), the user and password in the settings, the station folder /srv/station.
# The drop-in and the settings file's mode are left as an operator who skipped them would leave
# them: check, run as root, fails on both and says what mends them; done, it passes.
_lifecycle_server_run() {
  local database=dailyfill_package campaign station rows lines check status
  _lifecycle_step "the quick start against PostgreSQL (psqlODBC) and MariaDB (MariaDB's driver) through /etc/odbc.ini"
  _lifecycle_pg=(env PGPASSWORD="$DAILYFILL_PG_PASSWORD" "$DAILYFILL_PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1
      -p "$DAILYFILL_PG_PORT" -U "$DAILYFILL_PG_ROLE")
  _lifecycle_mariadb=(mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$DAILYFILL_MARIADB_PORT" -u "$DAILYFILL_MARIADB_USER"
           "-p$DAILYFILL_MARIADB_PASSWORD")
  _lifecycle_database=$database
  "${_lifecycle_pg[@]}" -d postgres -c "create database $database" >/dev/null || return 1
  "${_lifecycle_pg[@]}" -d "$database" -f "$_lifecycle_root/schema/postgresql/campaign.sql" >/dev/null || return 1
  "${_lifecycle_pg[@]}" -d "$database" >/dev/null <<'SQL' || return 1
insert into lst_obz_cur_mnt_prev (user_id, phone) select i, 79160000000 + i from generate_series(1, 3000) i;
insert into lst_obz_cur_mnt_all (user_id, phone) select 100000 + i, 79260000000 + i from generate_series(1, 20000) i;
insert into lst_obz_complete (user_id, deb_status) select i, 'L' from generate_series(1, 400) i;
insert into ctrl_lst_obz (date_update) values ('2026-12-16 05:00:00'), ('2026-12-17 05:00:00');
SQL
  "${_lifecycle_mariadb[@]}" -e "drop database if exists $database; create database $database" || return 1
  "${_lifecycle_mariadb[@]}" "$database" <"$_lifecycle_root/schema/mariadb/station.sql" || return 1
  # 1. The drivers the package suggests. Debian registers psqlODBC with its communication log on:
  # check warns of it, naming the file; once it is off where the README says, check says so.
  _lifecycle_in apt-get install -y -q --no-install-recommends odbc-postgresql odbc-mariadb >"$_lifecycle_folder/drivers.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/drivers.log" >&2; _lifecycle_fail "installing the ODBC drivers failed"; return 1; }
  # 2. The data sources, the README's block with the test servers in it.
  sed -n '/^   <!-- odbc.ini:/,/^   ```$/p' "$_lifecycle_root/README.md" | sed '1,2d;$d; s/^   //' |
    sed "s/campaign-db.example.org/127.0.0.1/; s/station-db.example.org/127.0.0.1/;
         s/^Port = 5432/Port = $DAILYFILL_PG_PORT/; s/^Port = 3306/Port = $DAILYFILL_MARIADB_PORT/;
         s/^Database = .*/Database = $database/" >"$(container_root)/etc/odbc.ini" || return 1
  grep -q '^\[Virura_n\]' "$(container_root)/etc/odbc.ini" || _lifecycle_fail "no data sources read from the README" || return 1
  # 3. The station folder; the drop-in left out. 4. The settings, readable by root alone.
  _lifecycle_sh 'install -d -o dailyfill -g dailyfill -m 0755 /srv/station && rm -f /etc/systemd/system/dailyfill.service.d/station.conf && systemctl daemon-reload' || return 1
  campaign="odbc:DSN=campaign;Uid=$DAILYFILL_PG_ROLE;Pwd=$DAILYFILL_PG_PASSWORD"
  station="odbc:DSN=Virura_n;Uid=$DAILYFILL_MARIADB_USER;Pwd=$DAILYFILL_MARIADB_PASSWORD"
  _lifecycle_settings "$campaign" "$station" /srv/station || return 1
  _lifecycle_check_driver_logs "warn  campaign database driver logs: CommLog=1 in [PostgreSQL Unicode] of /etc/odbcinst.ini: " || return 1
  _lifecycle_sh "sed -i 's/^CommLog=1/CommLog=0/; s/^Debug=1/Debug=0/' /etc/odbcinst.ini" || return 1
  _lifecycle_check_driver_logs "ok    campaign database driver logs: psqlODBC's CommLog and Debug are off" || return 1
  echo "   dailyfill check warned of psqlODBC's CommLog=1 in /etc/odbcinst.ini, then found it off"
  _lifecycle_sh 'chmod 0600 /etc/dailyfill/dailyfill.ini' || return 1
  # 5. check as root: the service's account cannot read its settings, so check, which reads none of
  # the job's files as root, stops there (exit 2) saying what mends it; mended, the sandbox keeps
  # the run out of /srv/station (exit 1), the drop-in it prints mends that. Each fix as printed.
  local account sandbox drop_in fix found
  _lifecycle_check_expect 2 '^FAIL  settings file /etc/dailyfill/dailyfill.ini: the service.s account dailyfill cannot read it: ' \
    "does not stop at the settings file the service cannot read" || return 1
  account=$found
  echo "   check as root, settings root's alone: exit 2"
  echo "$check" | grep '^FAIL' | sed 's/^/     /'
  fix=$(echo "$account" | sed -n 's/.*; as root: //p')
  _lifecycle_sh "$fix" || return 1
  _lifecycle_check_expect 1 '^FAIL  station folder /srv/station: dailyfill.service.s sandbox does not let the run create files in it: Read-only file system; ' \
    "after '$fix' does not fail on the sandbox" || return 1
  sandbox=$found
  echo "   after '$fix', check as root: exit 1"
  echo "$check" | grep '^FAIL' | sed 's/^/     /'
  # The drop-in check printed, written as the README writes it.
  drop_in=$(echo "$sandbox" | grep -o 'ReadWritePaths=-/srv/station')
  _lifecycle_sh "mkdir -p /etc/systemd/system/dailyfill.service.d && printf '[Service]\n$drop_in\n' >/etc/systemd/system/dailyfill.service.d/station.conf && systemctl daemon-reload" || return 1
  _lifecycle_check_expect 0 "^ok    service dailyfill.service: as dailyfill, inside its sandbox: the run can use each of its [0-9]* files and folders" \
    "after the drop-in ($drop_in)" || return 1
  echo "   after the printed drop-in ($drop_in): check as root passes, $(echo "$check" | grep -c '^ok') items ok"
  _lifecycle_check_as_the_service || return 1
  # 6. The service's first run.
  _lifecycle_run_service "2026-12-16 07:30:00" || return 1
  rows=$("${_lifecycle_mariadb[@]}" -N -e "select count(*) from Inf" "$database") || return 1
  lines=$(_lifecycle_station_lines /srv/station)
  _lifecycle_expect "Inf's rows in MariaDB beside the station file's lines" "$lines" "$rows" || return 1
  _lifecycle_expect "the call list in PostgreSQL beside Inf" "$rows" "$("${_lifecycle_pg[@]}" -d "$database" -At -c 'select count(*) from lst_obz_cur_mnt')" || return 1
  [ "$rows" -gt 0 ] || _lifecycle_fail "the run handed nothing over" || return 1
  echo "   $rows rows from PostgreSQL's call list in MariaDB's Inf and the station file /srv/station"
  _lifecycle_left
}

# check as root in the quick start's working folder, on the day before its first run: it must end
# with `expected` and print a line matching `pattern`, that line left in `found` and the whole
# output in `check` (the caller's); `what` says what went wrong otherwise.
_lifecycle_check_expect() {
  local expected=$1 pattern=$2 what=$3
  status=0
  check=$(_lifecycle_sh 'cd /var/lib/dailyfill && faketime "2026-12-16 07:00:00" dailyfill check' 2>&1) || status=$?
  found=$(echo "$check" | grep -- "$pattern" | head -n 1)
  if [ "$status" != "$expected" ] || [ -z "$found" ]; then
    echo "$check" >&2
    _lifecycle_fail "check as root (exit $status) $what"
    return 1
  fi
}
# check as root with `breakage` fails (exit 1) printing a line matching `pattern`; shown.
_lifecycle_check_fails() {
  _lifecycle_check_expect 1 "$2" "with $1 does not FAIL as '$2'" || return 1
  echo "   $1: check as root exits 1"
  echo "$check" | grep -- "$2" | sed 's/^/     /'
}
# check as root passes after `mend`.
_lifecycle_check_passes_after() {
  _lifecycle_check_expect 0 '^ok ' "after $1" || return 1
  echo "   after $1: check passes"
}

# What check tries as the service, each broken as an operator might break it and mended by what
# check prints: a calendar only root reads, a station folder without room for the day's file (a
# tmpfs of 64 KiB, nearly full), and a data source in root's own ~/.odbc.ini, which root's
# programs find and the service's account does not. Each is a FAIL (exit 1) naming the thing.
_lifecycle_check_as_the_service() {
  local check status found fix
  _lifecycle_step "what check tries as the service: a calendar root alone reads, a full station folder, a data source root alone sees"
  _lifecycle_sh 'printf "# the production calendar\n2027-01-01 New Year\n" >/etc/dailyfill/calendar.txt && chmod 0600 /etc/dailyfill/calendar.txt &&
    printf "[calendar]\nfile = /etc/dailyfill/calendar.txt\n" >>/etc/dailyfill/dailyfill.ini' || return 1
  _lifecycle_check_fails "the calendar root's alone (0600)" '^FAIL  .*calendar.*/etc/dailyfill/calendar.txt' || return 1
  fix=$(echo "$check" | grep '^FAIL  .*/etc/dailyfill/calendar.txt' | sed -n 's/.*; as root: //p' | head -n 1)
  [ -n "$fix" ] || { _lifecycle_fail "check's FAIL for the calendar prints no fix as root"; return 1; }
  _lifecycle_sh "$fix" || return 1
  _lifecycle_check_passes_after "'$fix'" || return 1
  _lifecycle_sh 'mount -t tmpfs -o size=64k,mode=0755,uid=$(id -u dailyfill),gid=$(id -g dailyfill) tmpfs /srv/station &&
    head -c 40000 /dev/zero >/srv/station/filler.bin' || return 1
  _lifecycle_check_fails "the station folder a 64 KiB tmpfs holding 40 kB" '^FAIL  station folder /srv/station: it takes a new file, but has .* free space there' || return 1
  _lifecycle_sh 'umount /srv/station' || return 1
  _lifecycle_check_passes_after "the station folder's room freed" || return 1
  _lifecycle_sh "cp -p /etc/odbc.ini /root/odbc.ini.good &&
    awk '/^\\[/ { s = (\$0 == \"[Virura_n]\") } s' /root/odbc.ini.good >/root/.odbc.ini &&
    awk '/^\\[/ { s = (\$0 == \"[Virura_n]\") } !s' /root/odbc.ini.good >/etc/odbc.ini" || return 1
  _lifecycle_check_fails "the station's data source in root's ~/.odbc.ini alone" '^FAIL  station database.*IM002.*the system.s data sources are in /etc/odbc.ini' || return 1
  _lifecycle_sh 'cp -p /root/odbc.ini.good /etc/odbc.ini && rm /root/.odbc.ini /root/odbc.ini.good' || return 1
  _lifecycle_check_passes_after "the data source back in /etc/odbc.ini" || return 1
}

# Waits until `timer` has made its start at boot (OnBootSec=: after the boot, or at once
# when the timer is first started later) and its service is `state` after it: inactive when that
# start had nothing to do, active when it runs the day.
_lifecycle_await_boot_start() {
  local timer=$1 state=$2 service=${1%.timer}.service triggered started _
  for _ in $(seq 1 600); do
    # "Sun 2026-12-13 23:16:02 UTC" (--timestamp=unix leaves a timer's times as they are), and "@1797203762".
    triggered=$(_lifecycle_in systemctl show -p LastTriggerUSec --value "$timer")
    started=$(_lifecycle_in systemctl show --timestamp=unix -p ExecMainStartTimestamp --value "$service")
    [ -n "$triggered" ] && [ "${started#@}" -ge "$(date -d "${triggered#* }" +%s)" ] 2>/dev/null &&
      [ "$(_lifecycle_in systemctl is-active "$service")" = "$state" ] && return 0
    sleep 0.2
  done
  _lifecycle_in journalctl -q -u "$service" --no-pager -n 20 >&2
  _lifecycle_fail "$timer's start at boot did not leave $service $state within two minutes (the timer elapsed at" \
    "'$triggered', the service started at '$started' and is $(_lifecycle_in systemctl is-active "$service"))"
}

# The clock of the campaigns' runs (dailyfill@.service) from `moment` on, through a drop-in
# preloading faketime, with the drop-in's other lines after it ("RestartSec=3s").
_lifecycle_instance_clock() {
  local moment=$1 more=${2:-}
  _lifecycle_sh "mkdir -p '/etc/systemd/system/dailyfill@.service.d' && printf '[Service]\nEnvironment=LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \"FAKETIME=@$moment\"\n$more' >'/etc/systemd/system/dailyfill@.service.d/clock.conf' && systemctl daemon-reload"
}

# A copy of `campaign`'s metrics file (dailyfill: the plain unit's) as it is now, in the folder
# alerts/, as a line of a timeline of tests/deploy/promtool_series.py.
_lifecycle_metrics_version() {
  local campaign=$1 file copy
  file=dailyfill-$campaign.prom
  [ "$campaign" = dailyfill ] && file=dailyfill.prom
  copy=$(mktemp "$_lifecycle_folder/alerts/$campaign-XXXXXX.prom") || return 1
  cp "$(container_root)/var/lib/prometheus/node-exporter/$file" "$copy" || return 1
  echo "metrics $campaign $copy"
}

# promtool test rules over the metrics files of `timeline` (tests/deploy/promtool_series.py), its
# series from `base` to `end`, in the container's time zone.
_lifecycle_alerts() {
  local timeline=$1 base=$2 end=$3 zone
  zone=$(cat "$(container_root)/etc/timezone" 2>/dev/null || echo UTC)
  TZ=$zone python3 "$_lifecycle_root/tests/deploy/promtool_series.py" --rules "$_lifecycle_root/deploy/dailyfill-alerts.yml" \
    --promtool "$_lifecycle_root/build-tools/prometheus/promtool" --base "$base" --end "$end" "$timeline" \
    >"$timeline.out" 2>&1 ||
    { cat "$timeline" "$timeline.out" >&2; _lifecycle_fail "promtool test rules over $(basename "$timeline")"; return 1; }
}

# Waits up to `seconds` for `unit` to be `state` ("ActiveState SubState": "failed failed").
_lifecycle_await_state() {
  local unit=$1 state=$2 seconds=$3 _
  for _ in $(seq 1 $((seconds * 5))); do
    [ "$(_lifecycle_in systemctl show -p ActiveState -p SubState --value "$unit" | paste -sd ' ')" = "$state" ] && return 0
    sleep 0.2
  done
  _lifecycle_fail "$unit is not '$state' within $seconds s: $(_lifecycle_in systemctl show -p ActiveState -p SubState -p Result --value "$unit" | paste -sd ' ')"
}

# The service's state as `systemctl show` gives it: "ExecMainStatus Result NRestarts ActiveState".
_lifecycle_service_state() {
  _lifecycle_in systemctl show -p ExecMainStatus -p Result -p NRestarts -p ActiveState "${1:-dailyfill.service}" |
    awk -F= '{ value[$1] = $2 } END { print value["ExecMainStatus"], value["Result"], value["NRestarts"], value["ActiveState"] }'
}

# Waits up to `seconds` for the journal of the service's current start (its invocation) to hold
# `text`.
_lifecycle_await_journal() {
  local text=$1 seconds=$2 _
  for _ in $(seq 1 $((seconds * 5))); do
    _lifecycle_in journalctl -q -u dailyfill.service --no-pager --since "-5min" --output=cat | grep -qF -- "$text" && return 0
    sleep 0.2
  done
  _lifecycle_fail "the journal does not say within $seconds s: $text"
}

# Self-healing within the day: the station's database refuses the run's login (a wrong password in
# the settings: a closed port is a lost link, which the run waits out), then, once that is mended,
# the station folder is missing; each time the run fails
# at its start, says why (the folder as the program's failure, not systemd's 226/NAMESPACE: the
# drop-in's "-"), and the unit starts it again after RestartSec (3 s here through a drop-in); the
# third start finishes the day.
_lifecycle_restart() {
  local root state count
  root=$(container_root)
  _lifecycle_step "a station refused for a while: the unit's restarts finish the day"
  _lifecycle_sh "printf '[Service]\nEnvironment=LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \"FAKETIME=@2026-12-17 07:30:00\"\nRestartSec=3s\n' >/etc/systemd/system/dailyfill.service.d/clock.conf && systemctl daemon-reload" || return 1
  _lifecycle_sh 'cp -p /etc/dailyfill/dailyfill.ini /root/dailyfill.ini.good &&
    sed -i "s/^\(connection = odbc:DSN=Virura_n;.*Pwd=\).*/\1wrong/" /etc/dailyfill/dailyfill.ini' || return 1
  _lifecycle_sh 'mv /srv/station /srv/station.away' || return 1
  _lifecycle_in systemctl start dailyfill.service || return 1
  _lifecycle_await_journal "FAILED at the station check: station database (odbc:DSN=Virura_n;" 30 || return 1
  _lifecycle_sh 'cp -p /root/dailyfill.ini.good /etc/dailyfill/dailyfill.ini' || return 1
  echo "   the first start failed: the station's database refused the login"
  _lifecycle_await_journal "the station folder takes no new file /srv/station" 30 || return 1
  state=$(_lifecycle_service_state)
  [[ $state == "1 "* ]] || _lifecycle_fail "the run without its station folder ended with '$state', not exit status 1" || return 1
  _lifecycle_sh 'mv /srv/station.away /srv/station' || return 1
  echo "   the restart failed: the program said the station folder is missing (ExecMainStatus 1, no 226/NAMESPACE)"
  for _ in $(seq 1 100); do
    state=$(_lifecycle_service_state)
    [ "$state" = "0 success 2 inactive" ] && break
    sleep 0.2
  done
  _lifecycle_expect "the service after its restarts (ExecMainStatus, Result, NRestarts, ActiveState)" "0 success 2 inactive" "$state" || return 1
  count=$("${_lifecycle_mariadb[@]}" -N -e "select count(*) from Inf" "$_lifecycle_database") || return 1
  _lifecycle_expect "Inf's rows beside the newest station file's lines" "$(_lifecycle_station_lines /srv/station)" "$count" || return 1
  _lifecycle_expect "the metrics' exit code after the restarts" 1 \
    "$(grep -c '^dailyfill_last_run_exit_code{campaign="dailyfill"} 0$' "$root/var/lib/prometheus/node-exporter/dailyfill.prom")" || return 1
  echo "   the second restart finished the day: $count rows in Inf and the station file; each failure in the journal"
  _lifecycle_sh "printf '[Service]\nEnvironment=LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \"FAKETIME=@2026-12-17 07:30:00\"\n' >/etc/systemd/system/dailyfill.service.d/clock.conf && systemctl daemon-reload" || return 1
}

# export by hand from another folder, as root: refused before it connects or locks, saying where
# and as whom; Inf and the station folder untouched.
_lifecycle_export_refused() {
  local output status=0 before after
  _lifecycle_step "dailyfill export as root from another folder"
  before=$("${_lifecycle_mariadb[@]}" -N -e "select count(*) from Inf" "$_lifecycle_database"; ls /dev/null "$(container_root)/srv/station")
  output=$(_lifecycle_sh 'cd /tmp && dailyfill export' 2>&1) || status=$?
  after=$("${_lifecycle_mariadb[@]}" -N -e "select count(*) from Inf" "$_lifecycle_database"; ls /dev/null "$(container_root)/srv/station")
  [ "$status" = 1 ] && [[ $output == *"dailyfill: /tmp is no working folder: it has no When.txt and no Flag.txt; run it in the working folder as the account that runs the job: cd /var/lib/dailyfill && runuser -u dailyfill -- dailyfill export."* ]] ||
    { echo "$output" >&2; _lifecycle_fail "export from /tmp: exit $status"; return 1; }
  _lifecycle_expect "Inf and the station folder after the refused export" "$before" "$after" || return 1
  [ ! -e "$(container_root)/tmp/dailyfill.lock" ] || _lifecycle_fail "the refused export left /tmp/dailyfill.lock" || return 1
  echo "   refused (exit 1), naming the working folder and the account; no lock file, Inf and the station folder untouched"
}

# Two campaigns on the host as the README's "Several campaigns on one host" sets them up, each
# with its own SQLite databases, folder, log and metrics file: both wait for their control marks
# at once, then finish. Each one's journal, station file and metrics are its own, and
# node-exporter's textfile collector reads their metrics files (and the plain unit's) together:
# no series twice, each labelled with its campaign; promtool checks what it serves.
_lifecycle_instances() {
  local root name seed state pids=() scrape
  root=$(container_root)
  _lifecycle_step "two campaigns side by side: dailyfill@north and dailyfill@south"
  # The campaigns' clock, before their timers make their first start.
  _lifecycle_instance_clock "2026-12-18 07:30:00" || return 1
  for name in north south; do
    seed=$(mktemp -d "$_lifecycle_folder/$name-XXXXXX") || return 1
    demo_seed "$seed" sqlite:campaign.db sqlite:station.db >/dev/null || return 1
    _lifecycle_sh "install -o root -g dailyfill -m 0640 /usr/share/doc/dailyfill/examples/dailyfill.ini /etc/dailyfill/$name.ini &&
      install -d -o dailyfill -g dailyfill -m 0750 /var/lib/dailyfill/$name && cd /var/lib/dailyfill/$name &&
      runuser -u dailyfill -- sh -c ': >When.txt; printf \"0\r\n\" >Flag.txt; mkdir station'" || return 1
    cp "$seed/campaign.db" "$seed/station.db" "$root/var/lib/dailyfill/$name/" || return 1
    _lifecycle_sh "chown dailyfill:dailyfill /var/lib/dailyfill/$name/*.db" || return 1
    _lifecycle_sh "cat >/etc/dailyfill/$name.ini" <<INI || return 1
[campaign]
connection = sqlite:campaign.db
poll_seconds = 1
[station]
connection = sqlite:station.db
folder = station
[report]
log_file = /var/log/dailyfill/$name.log
metrics_file = /var/lib/prometheus/node-exporter/dailyfill-$name.prom
INI
    local check status=0
    check=$(_lifecycle_sh "cd /var/lib/dailyfill/$name && faketime '2026-12-18 07:00:00' dailyfill check" 2>&1) || status=$?
    [ "$status" = 0 ] && [[ $check == "ok    settings: /etc/dailyfill/$name.ini ("* ]] &&
      [[ $check == *"ok    service dailyfill@$name.service: as dailyfill, inside its sandbox: "* ]] ||
      { echo "$check" >&2; _lifecycle_fail "check in /var/lib/dailyfill/$name: exit $status"; return 1; }
    _lifecycle_in systemctl enable --now "dailyfill@$name.timer" 2>/dev/null || return 1
  done
  echo "   check in each campaign's folder read its /etc/dailyfill/NAME.ini and tried dailyfill@NAME.service: all ok"
  # Each timer, enabled on a system up for longer than its OnBootSec=, makes its start at boot at once:
  # the day due, it waits for its control mark. A start by hand now finds each running.
  for name in north south; do
    _lifecycle_await_boot_start "dailyfill@$name.timer" active || return 1
  done
  _lifecycle_in systemctl start dailyfill@north.service dailyfill@south.service || return 1
  for name in north south; do
    _lifecycle_sh "until grep -q 'waiting for the control mark' /var/lib/dailyfill/$name/dailyfill.lock 2>/dev/null; do sleep 0.2; done" || return 1
    pids+=("$(_lifecycle_in systemctl show -p MainPID --value "dailyfill@$name.service")")
  done
  _lifecycle_expect "both campaigns waiting at once" "active active" \
    "$(_lifecycle_in systemctl is-active dailyfill@north.service dailyfill@south.service | paste -sd ' ')" || return 1
  echo "   both wait for their control marks at once (processes ${pids[*]})"
  for name in north south; do
    sqlite3 "$root/var/lib/dailyfill/$name/campaign.db" "insert into ctrl_lst_obz (date_update) values ('2026-12-18 05:00:00')" || return 1
  done
  for name in north south; do
    for _ in $(seq 1 100); do
      state=$(_lifecycle_service_state "dailyfill@$name.service")
      [ "$state" = "0 success 0 inactive" ] && break
      sleep 0.2
    done
    _lifecycle_expect "dailyfill@$name.service after its run" "0 success 0 inactive" "$state" || return 1
    _lifecycle_expect "$name's Inf beside its own station file" "$(_lifecycle_station_lines "/var/lib/dailyfill/$name/station")" \
      "$(sqlite3 "$root/var/lib/dailyfill/$name/station.db" "select count(*) from Inf")" || return 1
    _lifecycle_in journalctl -q -u "dailyfill@$name.service" --no-pager --output=cat | grep -q '^dailyfill: run of Friday 18.12.2026: ' ||
      _lifecycle_fail "journalctl -u dailyfill@$name.service does not show its run's summary" || return 1
    grep -q 'dailyfill: run of Friday 18.12.2026: ' "$root/var/log/dailyfill/$name.log" ||
      _lifecycle_fail "/var/log/dailyfill/$name.log does not hold its run's summary" || return 1
    grep -q "^dailyfill_last_run_exit_code{campaign=\"$name\"} 0\$" "$root/var/lib/prometheus/node-exporter/dailyfill-$name.prom" ||
      _lifecycle_fail "dailyfill-$name.prom does not hold its exit code 0 labelled campaign=\"$name\"" || return 1
  done
  echo "   each finished its day: its own journal (journalctl -u dailyfill@NAME), log file, station files, Inf and metrics"
  scrape=$(_lifecycle_textfile_scrape "$root/var/lib/prometheus/node-exporter") || return 1
  for name in dailyfill north south; do
    echo "$scrape" | grep -q "^dailyfill_last_run_exit_code{campaign=\"$name\"} 0\$" ||
      { echo "$scrape" >&2; _lifecycle_fail "node-exporter does not serve campaign $name's exit code"; return 1; }
  done
  echo "$scrape" | grep -E '^(# (HELP|TYPE) )?dailyfill_' | "$_lifecycle_root/build-tools/prometheus/promtool" check metrics ||
    _lifecycle_fail "promtool check metrics on the campaigns' metrics as node-exporter serves them" || return 1
  echo "   node-exporter's textfile collector read the three campaigns' files together (no error, no series twice); promtool check metrics passes on what it serves"
  _lifecycle_left
}

# What prometheus-node-exporter's textfile collector serves of `folder` (only that collector, on a
# free loopback port, from build-tools/), failing when it reports an error reading a file.
_lifecycle_textfile_scrape() {
  local folder=$1 port exporter scrape=""
  source "$_lifecycle_root/scripts/lib/free_port.sh"
  port=$(free_port) || return 1
  "$_lifecycle_root/build-tools/prometheus-node-exporter/prometheus-node-exporter" --collector.disable-defaults \
    --collector.textfile --collector.textfile.directory="$folder" --web.listen-address="127.0.0.1:$port" \
    >"$_lifecycle_folder/node-exporter.log" 2>&1 &
  exporter=$!
  for _ in $(seq 1 50); do
    scrape=$(curl -sf "http://127.0.0.1:$port/metrics") && break
    sleep 0.2
  done
  kill "$exporter" 2>/dev/null
  wait "$exporter" 2>/dev/null
  [ -n "$scrape" ] || { cat "$_lifecycle_folder/node-exporter.log" >&2; _lifecycle_fail "node-exporter served nothing"; return 1; }
  echo "$scrape" | grep -qx 'node_textfile_scrape_error 0' ||
    { echo "$scrape" | grep textfile >&2; _lifecycle_fail "node-exporter's textfile collector reports an error"; return 1; }
  echo "$scrape"
}

# dailyfill check as the service user shows `line` (its status aside: the check of the station
# folder and the like is not what is looked at here).
_lifecycle_check_driver_logs() {
  local line=$1 check
  check=$(_lifecycle_sh 'cd /var/lib/dailyfill && runuser -u dailyfill -- dailyfill check' 2>&1) || true
  [[ $check == *"$line"* ]] || { echo "$check" >&2; _lifecycle_fail "dailyfill check does not say: $line"; }
}

# A host lost while both campaigns wait for their control marks: the container's systemd (its PID 1)
# killed, nothing stopping cleanly, and the container booted again after run_time, the marks having
# come meanwhile. Each timer's start at boot (OnBootSec=) finds its day due and finishes it;
# the plain unit's finds its day done and does nothing. promtool, over the metrics files as the
# runs left them, pages the lost runs within hours and nothing once the day is finished.
_lifecycle_lost_host() {
  local root name state timeline
  local -A log_lines
  root=$(container_root)
  _lifecycle_step "a host killed while dailyfill@north and dailyfill@south wait, booted again after run_time"
  mkdir -p "$_lifecycle_folder/alerts" || return 1
  timeline=$_lifecycle_folder/alerts/lost-host.timeline
  { _lifecycle_metrics_version north && _lifecycle_metrics_version south; } >"$timeline" || return 1
  _lifecycle_instance_clock "2026-12-21 07:30:00" || return 1
  _lifecycle_in systemctl start dailyfill@north.service dailyfill@south.service || return 1
  for name in north south; do
    _lifecycle_sh "until grep -q 'waiting for the control mark of 21.12.2026' /var/lib/dailyfill/$name/dailyfill.lock 2>/dev/null; do sleep 0.2; done" || return 1
    log_lines[$name]=$(wc -l <"$root/var/lib/dailyfill/$name/When.txt")
  done
  { _lifecycle_metrics_version north && _lifecycle_metrics_version south; } >>"$timeline" || return 1
  # What the host finds when it is back: the clock past run_time, and the day's marks.
  _lifecycle_instance_clock "2026-12-21 10:00:00" || return 1
  for name in north south; do
    sqlite3 "$root/var/lib/dailyfill/$name/campaign.db" "insert into ctrl_lst_obz (date_update) values ('2026-12-21 05:00:00')" || return 1
  done
  container_kill || return 1
  echo "down after-scrape" >>"$timeline"
  echo "   both waiting, the container's systemd (its PID 1) killed: no stop, no end line, no end in the metrics"
  container_boot_again || return 1
  echo "up 2026-12-21 10:00:00" >>"$timeline"
  echo "   booted again ($((SECONDS - _lifecycle_started)) s since the first boot)"
  for name in north south; do
    _lifecycle_await_boot_start "dailyfill@$name.timer" inactive || return 1
    state=$(_lifecycle_service_state "dailyfill@$name.service")
    _lifecycle_expect "dailyfill@$name.service after its start at boot" "0 success 0 inactive" "$state" || return 1
    _lifecycle_in journalctl -q -b -u "dailyfill@$name.service" --no-pager --output=cat | grep -q '^dailyfill: run of Monday 21.12.2026: ' ||
      _lifecycle_fail "the journal of this boot does not show $name's start at boot doing Monday" || return 1
    _lifecycle_expect "$name's run log: the lost run's start line, the start at boot's two" $((log_lines[$name] + 2)) \
      "$(wc -l <"$root/var/lib/dailyfill/$name/When.txt")" || return 1
    _lifecycle_expect "$name's Inf beside its newest station file" "$(_lifecycle_station_lines "/var/lib/dailyfill/$name/station")" \
      "$(sqlite3 "$root/var/lib/dailyfill/$name/station.db" "select count(*) from Inf")" || return 1
    grep -q "^dailyfill_day_success{campaign=\"$name\"} 1\$" "$root/var/lib/prometheus/node-exporter/dailyfill-$name.prom" ||
      _lifecycle_fail "dailyfill-$name.prom does not hold Monday done" || return 1
  done
  _lifecycle_await_boot_start dailyfill.timer inactive || return 1
  _lifecycle_in journalctl -q -b -u dailyfill.service --no-pager --output=cat |
    grep -qx 'dailyfill: the start at boot does nothing: the run of 17.12.2026 is done.' ||
    _lifecycle_fail "the plain unit's start at boot did not say that its day is done" || return 1
  echo "   after the boot each campaign's timer finished Monday (its station file, Inf and metrics); the plain unit's did nothing, its day done"
  { _lifecycle_metrics_version north && _lifecycle_metrics_version south; } >>"$timeline" || return 1
  cat >>"$timeline" <<'TIMELINE'
expect 2026-12-21 08:00:00 | both wait, heard from at 07:30
expect 2026-12-21 09:25:00 | the host down, but heard from less than two hours ago
expect 2026-12-21 09:40:00 DailyfillRunLost=north DailyfillRunLost=south | not heard from for two hours
expect 2026-12-21 10:10:00 | the start at boot finished the day
expect 2026-12-22 06:00:00 | Monday done
TIMELINE
  _lifecycle_alerts "$timeline" "2026-12-18 00:00:00" "2026-12-22 07:00:00" || return 1
  echo "   promtool over the metrics files the runs wrote: DailyfillRunLost for both two hours after their heartbeat, nothing before, nothing once the start at boot finished the day"
}

# systemctl stop during a wait is a clean end: the unit inactive, not failed, and not started again,
# the run's 143 in its metrics, log and day record, and no page. Then the failed summary's next:
# step, run in each state a failure leaves the unit in: waiting out RestartSec (where a start only
# queues), at its start limit, and with a run going, which it must leave alone.
_lifecycle_stop_and_next() {
  local root state timeline next pid job expected
  root=$(container_root)
  _lifecycle_step "systemctl stop during a wait; the failed summary's next: step in each state a failure leaves"
  timeline=$_lifecycle_folder/alerts/stop.timeline
  _lifecycle_metrics_version north >"$timeline" || return 1
  _lifecycle_instance_clock "2026-12-22 07:30:00" 'RestartSec=3s\n' || return 1
  _lifecycle_in systemctl start dailyfill@north.service || return 1
  _lifecycle_sh "until grep -q 'waiting for the control mark of 22.12.2026' /var/lib/dailyfill/north/dailyfill.lock 2>/dev/null; do sleep 0.2; done" || return 1
  _lifecycle_in systemctl stop dailyfill@north.service 2>/dev/null || return 1
  sleep 5  # past RestartSec
  state=$(_lifecycle_service_state dailyfill@north.service)
  _lifecycle_expect "dailyfill@north.service after systemctl stop and RestartSec (Result, NRestarts, ActiveState)" \
    "success 0 inactive" "${state#* }" || return 1
  _lifecycle_expect "systemctl --failed after the stop" "" "$(_lifecycle_in systemctl list-units --failed --no-legend --plain 'dailyfill*')" || return 1
  grep -q '^dailyfill_last_run_exit_code{campaign="north"} 143$' "$root/var/lib/prometheus/node-exporter/dailyfill-north.prom" &&
    grep -q '^exit_status = 143' "$root/var/lib/dailyfill/north/dailyfill.day" &&
    grep -q 'dailyfill: stopped by SIGTERM while waiting for the control mark of 22.12.2026' "$root/var/log/dailyfill/north.log" ||
    _lifecycle_fail "the stopped run's 143 is not in its metrics, day record and log" || return 1
  echo "   stopped: inactive (Result=success), not started again after RestartSec, not in systemctl --failed; 143 in its metrics, log and day record"
  _lifecycle_metrics_version north >>"$timeline" || return 1
  cat >>"$timeline" <<'TIMELINE'
expect 2026-12-22 09:00:00 | stopped in the wait: no page
expect 2026-12-23 07:00:00 | the stopped day's wait not over
expect 2026-12-23 08:00:00 DailyfillWorkingDayMissed=north | no later start finished the stopped day
TIMELINE
  _lifecycle_alerts "$timeline" "2026-12-21 00:00:00" "2026-12-23 09:00:00" || return 1
  echo "   promtool over north's metrics files: no page for the stop; the day missed once its wait was over"

  # A failure: the station folder gone, the unit waiting 10 minutes to start the run again.
  _lifecycle_instance_clock "2026-12-22 07:30:00" 'RestartSec=10min\n' || return 1
  _lifecycle_sh 'mv /var/lib/dailyfill/north/station /var/lib/dailyfill/north/station.away' || return 1
  _lifecycle_in systemctl start dailyfill@north.service || return 1
  _lifecycle_await_state dailyfill@north.service "activating auto-restart" 30 || return 1
  next=$(_lifecycle_in journalctl -q -u dailyfill@north.service --no-pager --output=cat |
    sed -n 's/^  next: .*start it again (\(.*\)): it does the day$/\1/p' | tail -n 1)
  expected="systemctl reset-failed dailyfill@north.service; systemctl is-active --quiet dailyfill@north.service || systemctl restart dailyfill@north.service"
  _lifecycle_expect "the failed summary's next: step" "$expected" "$next" || return 1
  _lifecycle_in systemctl start --no-block dailyfill@north.service || return 1
  job=$(_lifecycle_in systemctl list-jobs --no-legend --plain | awk '$2 == "dailyfill@north.service" { print $1, $3, $4 }')
  _lifecycle_expect "a start while the unit waits out RestartSec" "start waiting" "${job#* }" || return 1
  _lifecycle_in systemctl cancel "${job%% *}" || return 1
  _lifecycle_sh 'mv /var/lib/dailyfill/north/station.away /var/lib/dailyfill/north/station' || return 1
  _lifecycle_sh "$next" || return 1
  _lifecycle_await_state dailyfill@north.service "active running" 10 || return 1
  echo "   failed, waiting out RestartSec=10min: a start queued behind it ('start waiting'); the next: step ran it at once"
  pid=$(_lifecycle_in systemctl show -p MainPID --value dailyfill@north.service)
  _lifecycle_sh "$next" || return 1
  _lifecycle_expect "the run after the next: step while it runs" "active $pid" \
    "$(_lifecycle_in systemctl is-active dailyfill@north.service) $(_lifecycle_in systemctl show -p MainPID --value dailyfill@north.service)" || return 1
  echo "   with the run going (process $pid), the next: step left it alone"
  _lifecycle_in systemctl stop dailyfill@north.service 2>/dev/null || return 1
  # Failing again and again, restarted at once, until the start limit refuses a start.
  _lifecycle_instance_clock "2026-12-22 07:30:00" 'RestartSec=1s\n' || return 1
  _lifecycle_sh 'mv /var/lib/dailyfill/north/station /var/lib/dailyfill/north/station.away' || return 1
  _lifecycle_in systemctl start dailyfill@north.service || return 1
  _lifecycle_await_state dailyfill@north.service "failed failed" 60 || return 1
  if _lifecycle_in systemctl start dailyfill@north.service 2>/dev/null; then
    _lifecycle_fail "a start was not refused at the start limit"
    return 1
  fi
  _lifecycle_in journalctl -q -u dailyfill@north.service --no-pager --output=cat | tail -n 3 |
    grep -q 'Start request repeated too quickly' || _lifecycle_fail "the refused start is not the start limit's" || return 1
  _lifecycle_sh 'mv /var/lib/dailyfill/north/station.away /var/lib/dailyfill/north/station' || return 1
  _lifecycle_sh "$next" || return 1
  _lifecycle_await_state dailyfill@north.service "active running" 10 || return 1
  echo "   at the start limit a start was refused; the next: step ran it"
  _lifecycle_in systemctl stop dailyfill@north.service 2>/dev/null || return 1
  _lifecycle_instance_clock "2026-12-22 07:30:00" || return 1
}

# An upgrade while a run waits for its control mark: the run goes on, the timer is restarted. The
# run is left waiting for the removal.
_lifecycle_upgrade() {
  local deb=$1 root pid timer_before timer_after settings_before log_lines
  root=$(container_root)
  _lifecycle_step "upgrade to $(basename "$deb") while a run waits for its control mark"
  _lifecycle_settings sqlite:campaign.db sqlite:station.db || return 1
  settings_before=$(md5sum <"$root/etc/dailyfill/dailyfill.ini")
  log_lines=$(wc -l <"$root/var/lib/dailyfill/When.txt")
  _lifecycle_sh "printf '[Service]\nEnvironment=LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \"FAKETIME=@2026-12-21 07:30:00\"\n' >/etc/systemd/system/dailyfill.service.d/clock.conf && systemctl daemon-reload" || return 1
  _lifecycle_in systemctl start dailyfill.service || return 1
  _lifecycle_sh "until grep -q 'waiting for the control mark' /var/lib/dailyfill/dailyfill.lock 2>/dev/null; do sleep 0.2; done" || return 1
  pid=$(_lifecycle_in systemctl show -p MainPID --value dailyfill.service)
  timer_before=$(_lifecycle_in systemctl show -p InvocationID --value dailyfill.timer)
  # Settings an earlier manual setup left in the working folder stay beside the edited ones,
  # and the upgrade says so.
  _lifecycle_sh 'install -o dailyfill -g dailyfill -m 0600 /dev/null /var/lib/dailyfill/dailyfill.ini' || return 1
  cp "$deb" "$root/root/" || return 1
  _lifecycle_in apt-get install -y -q --no-install-recommends "/root/$(basename "$deb")" >"$_lifecycle_folder/upgrade.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/upgrade.log" >&2; _lifecycle_fail "the upgrade failed"; return 1; }
  grep -q '^dailyfill: /var/lib/dailyfill/dailyfill.ini is left where it is' "$_lifecycle_folder/upgrade.log" &&
    [ -f "$root/var/lib/dailyfill/dailyfill.ini" ] ||
    _lifecycle_fail "the upgrade did not leave and name the working folder's own settings" || return 1
  _lifecycle_expect "the waiting run after the upgrade" "active $pid" \
    "$(_lifecycle_in systemctl is-active dailyfill.service) $(_lifecycle_in systemctl show -p MainPID --value dailyfill.service)" || return 1
  timer_after=$(_lifecycle_in systemctl show -p InvocationID --value dailyfill.timer)
  [ "$timer_after" != "$timer_before" ] || _lifecycle_fail "the upgrade did not restart the timer" || return 1
  _lifecycle_expect "the timers after the upgrade" "enabled active enabled active" \
    "$(_lifecycle_in systemctl is-enabled dailyfill.timer) $(_lifecycle_in systemctl is-active dailyfill.timer) $(_lifecycle_in systemctl is-enabled dailyfill@north.timer) $(_lifecycle_in systemctl is-active dailyfill@north.timer)" || return 1
  _lifecycle_expect "the edited settings after the upgrade" "$settings_before" "$(md5sum <"$root/etc/dailyfill/dailyfill.ini")" || return 1
  _lifecycle_expect "the settings file's owner and mode after the upgrade" "root:dailyfill 640" \
    "$(_lifecycle_in stat -c '%U:%G %a' /etc/dailyfill/dailyfill.ini)" || return 1
  _lifecycle_expect "the run log after the upgrade (the start of the waiting run added)" $((log_lines + 1)) \
    "$(wc -l <"$root/var/lib/dailyfill/When.txt")" || return 1
  echo "   the waiting run (process $pid) went on; the timers restarted and still enabled; settings, their mode and When.txt kept; the working folder's own dailyfill.ini left and named"
  # check in the working folder reads that file first: with the timer enabled, a FAIL naming the
  # settings file the service reads.
  local check
  check=$(_lifecycle_sh 'cd /var/lib/dailyfill && dailyfill check' 2>&1) || true
  [[ $check == *"FAIL  service settings: dailyfill.service reads /etc/dailyfill/dailyfill.ini; this check read /var/lib/dailyfill/dailyfill.ini: check with --config /etc/dailyfill/dailyfill.ini"* ]] ||
    { echo "$check" >&2; _lifecycle_fail "check reading the working folder's own settings does not fail naming the service's"; return 1; }
  echo "   check in the working folder, which read its own dailyfill.ini: FAIL naming the service's /etc/dailyfill/dailyfill.ini"
  _lifecycle_sh 'rm /var/lib/dailyfill/dailyfill.ini' || return 1
  _lifecycle_left
}

# Removal while the run waits: the package stops it first, cleanly (143 in its metrics, its log
# and its day record; Inf as it was; the unit inactive), and the timers; a unit an earlier run left
# failed (south, its settings made unreadable: exit 2) is reset. Each campaign's metrics file is
# marked retired, and promtool over the files pages nobody in the days after, where without the
# mark each campaign's missed days would page. The removal runs on the scenario's clock, as the
# runs do, so that its mark is later than their starts.
_lifecycle_remove() {
  local root inf_before state timeline name file retired removed
  local -A owner
  root=$(container_root)
  _lifecycle_step "apt-get remove while a run waits for its control mark"
  inf_before=$(sqlite3 "$root/var/lib/dailyfill/station.db" "select count(*) from Inf")
  _lifecycle_expect "the run before the removal" active "$(_lifecycle_in systemctl is-active dailyfill.service)" || return 1
  _lifecycle_sh 'printf "no_such_key = 1\n" >>/etc/dailyfill/south.ini' || return 1
  _lifecycle_in systemctl start dailyfill@south.service || return 1
  _lifecycle_await_state dailyfill@south.service "failed failed" 30 || return 1
  echo "   before it: dailyfill@south.service failed (settings it cannot read: exit 2, not started again)"
  timeline=$_lifecycle_folder/alerts/remove.timeline
  for name in dailyfill north south; do
    _lifecycle_metrics_version "$name" || return 1
    file=$root/var/lib/prometheus/node-exporter/dailyfill-$name.prom
    [ "$name" = dailyfill ] && file=$root/var/lib/prometheus/node-exporter/dailyfill.prom
    owner[$name]=$(stat -c '%U:%G %a' "$file")
  done >"$timeline" || return 1
  removed=$(_lifecycle_in date -d '2026-12-22 12:00:00' +%s)
  _lifecycle_in faketime '2026-12-22 12:00:00' apt-get remove -y -q dailyfill >"$_lifecycle_folder/remove.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/remove.log" >&2; _lifecycle_fail "apt-get remove failed"; return 1; }
  state=$(_lifecycle_service_state)
  _lifecycle_expect "the waiting run's unit after the removal (Result, NRestarts, ActiveState)" "success 0 inactive" "${state#* }" || return 1
  grep -q '^dailyfill_last_run_exit_code{campaign="dailyfill"} 143$' "$root/var/lib/prometheus/node-exporter/dailyfill.prom" ||
    _lifecycle_fail "the metrics do not hold the stopped run's exit status 143" || return 1
  grep -q '^exit_status = 143' "$root/var/lib/dailyfill/dailyfill.day" ||
    _lifecycle_fail "the day record does not hold the stopped run's exit status 143" || return 1
  grep -q 'dailyfill: stopped by SIGTERM while waiting for the control mark of 21.12.2026' "$root/var/log/dailyfill/dailyfill.log" ||
    _lifecycle_fail "the log does not say the run was stopped" || return 1
  _lifecycle_expect "Inf after the removal" "$inf_before" "$(sqlite3 "$root/var/lib/dailyfill/station.db" "select count(*) from Inf")" || return 1
  echo "   the waiting run stopped first: 143 in its metrics, its log and its day record; Inf untouched ($inf_before rows)"
  local timer
  for timer in dailyfill.timer dailyfill@north.timer dailyfill@south.timer; do
    _lifecycle_expect "$timer after remove" "inactive" "$(_lifecycle_in systemctl is-active "$timer")" || return 1
    [ ! -e "$root/etc/systemd/system/timers.target.wants/$timer" ] && [ ! -L "$root/etc/systemd/system/timers.target.wants/$timer" ] ||
      _lifecycle_fail "the link of $timer is left in timers.target.wants" || return 1
  done
  _lifecycle_expect "the settings after remove" "root:dailyfill 640" \
    "$(_lifecycle_in stat -c '%U:%G %a' /etc/dailyfill/dailyfill.ini)" || return 1
  echo "   the timers stopped and disabled, no link left; the settings and the working folders kept"
  _lifecycle_expect "systemctl --failed after remove" "" "$(_lifecycle_in systemctl list-units --failed --no-legend --plain 'dailyfill*')" || return 1
  _lifecycle_expect "the job's units after remove" "" "$(_lifecycle_in systemctl list-units --all --no-legend --plain 'dailyfill*')" || return 1
  echo "   no unit of the job left, failed or not found (south's failure reset)"
  for name in dailyfill north south; do
    file=$root/var/lib/prometheus/node-exporter/dailyfill-$name.prom
    [ "$name" = dailyfill ] && file=$root/var/lib/prometheus/node-exporter/dailyfill.prom
    retired=$(sed -n "s/^dailyfill_retired_timestamp_seconds{campaign=\"$name\"} \([0-9]*\)\$/\1/p" "$file")
    [ -n "$retired" ] && [ "$((retired - removed))" -ge 0 ] && [ "$((retired - removed))" -lt 300 ] ||
      _lifecycle_fail "$(basename "$file") does not say the campaign $name was retired at the removal: '$retired'" || return 1
    _lifecycle_expect "$(basename "$file")'s owner and mode after the removal" "${owner[$name]}" "$(stat -c '%U:%G %a' "$file")" || return 1
    _lifecycle_metrics_version "$name" || return 1
  done >>"$timeline" || return 1
  echo "   each campaign's metrics file marked retired at the removal (dailyfill_retired_timestamp_seconds), its owner and mode kept"
  # The same files without the mark: what deleting them, or a removal that marked nothing, leaves.
  sed 's/^\(metrics [a-z]* \)\(.*\)$/\1\2.unmarked/' "$timeline" >"$timeline.unmarked" || return 1
  for file in "$_lifecycle_folder"/alerts/*.prom; do grep -v dailyfill_retired "$file" >"$file.unmarked"; done
  cat >>"$timeline" <<'TIMELINE'
expect 2026-12-22 13:00:00 | removed: each campaign retired
expect 2026-12-24 09:00:00 | retired: the working days go by without a page
TIMELINE
  cat >>"$timeline.unmarked" <<'TIMELINE'
expect 2026-12-24 09:00:00 DailyfillWorkingDayMissed=dailyfill DailyfillWorkingDayMissed=north DailyfillWorkingDayMissed=south | unmarked, each campaign's silence reads as days missed
TIMELINE
  _lifecycle_alerts "$timeline" "2026-12-21 00:00:00" "2026-12-24 10:00:00" &&
    _lifecycle_alerts "$timeline.unmarked" "2026-12-21 00:00:00" "2026-12-24 10:00:00" || return 1
  echo "   promtool over the metrics files: nothing pages after the removal; the same files unmarked page every campaign's missed day"
  _lifecycle_left
}

# Purge leaves what the README's "Taking it off a host" lists, and nothing else of the job's.
_lifecycle_purge() {
  local root left
  root=$(container_root)
  _lifecycle_step "apt-get purge"
  _lifecycle_in apt-get purge -y -q dailyfill >"$_lifecycle_folder/purge.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/purge.log" >&2; _lifecycle_fail "apt-get purge dailyfill failed"; return 1; }
  _lifecycle_expect "dpkg's state of dailyfill after purge" "not-installed" \
    "$(_lifecycle_in dpkg-query -W -f='${db:Status-Status}' dailyfill 2>/dev/null || echo not-installed)" || return 1
  left=$(_lifecycle_sh 'ls -A /etc/dailyfill /var/log/dailyfill 2>/dev/null; cd /var/lib/dailyfill && ls -A | LC_ALL=C sort | paste -sd " "')
  _lifecycle_expect "what purge leaves in the working folder (the databases, the station folder, the campaigns' folders)" \
    "campaign.db north south station station.db" "$left" || return 1
  _lifecycle_expect "what purge leaves in a campaign's folder (its databases and station folder)" "campaign.db station station.db" \
    "$(_lifecycle_sh 'cd /var/lib/dailyfill/north && ls -A | LC_ALL=C sort | paste -sd " "')" || return 1
  _lifecycle_expect "the metrics files and the timers' stamps after purge" "" \
    "$(_lifecycle_sh 'ls /var/lib/prometheus/node-exporter/*.prom /var/lib/systemd/timers/stamp-dailyfill* 2>/dev/null')" || return 1
  _lifecycle_expect "what the operator set up, after purge" "/etc/systemd/system/dailyfill.service.d/station.conf /srv/station user:dailyfill:rwx" \
    "$(_lifecycle_sh 'ls -d /srv/station /etc/systemd/system/dailyfill.service.d/station.conf; getfacl -p /var/lib/prometheus/node-exporter 2>/dev/null | grep "^user:dailyfill:"' | LC_ALL=C sort | paste -sd ' ')" || return 1
  [ -z "$(_lifecycle_in dpkg-statoverride --list /etc/dailyfill/dailyfill.ini)" ] ||
    _lifecycle_fail "the settings file's override is left" || return 1
  echo "   /etc/dailyfill, the log folder, the state files of every working folder, the metrics files and the timers' stamps removed;"
  echo "   the databases, the station folders, the drop-ins and node-exporter's access list stay, as the README lists"
  _lifecycle_left
}

package_lifecycle() {
  local deb=$1 upgrade=$2
  _lifecycle_folder=$3
  _lifecycle_started=$SECONDS
  container_boot "$_lifecycle_folder" || return 1
  echo "-- booted $(container_run sh -c '. /etc/os-release; echo "$PRETTY_NAME"') with $(container_run systemctl --version | head -n 1) in a container"
  _lifecycle_install "$deb" &&
    _lifecycle_documents &&
    _lifecycle_security &&
    _lifecycle_sqlite_run &&
    _lifecycle_rotation &&
    _lifecycle_server_run &&
    _lifecycle_restart &&
    _lifecycle_export_refused &&
    _lifecycle_instances &&
    _lifecycle_lost_host &&
    _lifecycle_stop_and_next &&
    _lifecycle_upgrade "$upgrade" &&
    _lifecycle_remove &&
    _lifecycle_purge
}
