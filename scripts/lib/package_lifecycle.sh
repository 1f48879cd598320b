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
_lifecycle_step() { echo "-- $*"; }
_lifecycle_in() { container_run "$@"; }
_lifecycle_sh() { container_run /bin/sh -c "$1"; }

# What the package and the job keep on the system, one line per file with owner and mode.
_lifecycle_left() {
  echo "   left: $(_lifecycle_sh 'for path in /etc/dailyfill /var/lib/dailyfill /var/log/dailyfill \
      /etc/systemd/system/timers.target.wants/dailyfill.timer /usr/bin/dailyfill; do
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
folder = station
[report]
log_file = /var/log/dailyfill/dailyfill.log
metrics_file = /var/lib/prometheus/node-exporter/dailyfill.prom
INI
}

# The station's hand-off of the last run: the newest station file's line count.
_lifecycle_station_lines() {
  _lifecycle_sh 'ls -t /var/lib/dailyfill/station/*.txt | head -n 1 | xargs cat | wc -l'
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
  local root seed lines rows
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
  _lifecycle_in systemctl enable --now dailyfill.timer 2>/dev/null || return 1
  _lifecycle_run_service "2026-12-15 07:30:00" || return 1
  lines=$(_lifecycle_station_lines)
  rows=$(sqlite3 "$root/var/lib/dailyfill/station.db" "select count(*) from Inf")
  _lifecycle_expect "Inf's rows beside the station file's lines" "$lines" "$rows" || return 1
  _lifecycle_expect "the run log's lines" 2 "$(wc -l <"$root/var/lib/dailyfill/When.txt")" || return 1
  _lifecycle_expect "the log file's owner and mode (UMask=0027)" "dailyfill:dailyfill 640" \
    "$(_lifecycle_in stat -c '%U:%G %a' /var/log/dailyfill/dailyfill.log)" || return 1
  grep -q '^dailyfill_last_run_exit_code 0$' "$root/var/lib/prometheus/node-exporter/dailyfill.prom" ||
    _lifecycle_fail "the metrics file in node-exporter's folder does not hold the run's exit code 0" || return 1
  echo "   $rows rows in Inf and the station file; When.txt's two lines; the log file; the metrics in node-exporter's folder"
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

# The campaign in PostgreSQL through psqlODBC, the station's Inf in MariaDB through its driver.
_lifecycle_server_run() {
  local database=dailyfill_package campaign station rows lines pg mariadb
  _lifecycle_step "a run of the hardened service against PostgreSQL (psqlODBC) and MariaDB (MariaDB's driver)"
  pg=(env PGPASSWORD="$DAILYFILL_PG_PASSWORD" "$DAILYFILL_PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1
      -p "$DAILYFILL_PG_PORT" -U "$DAILYFILL_PG_ROLE")
  mariadb=(mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$DAILYFILL_MARIADB_PORT" -u "$DAILYFILL_MARIADB_USER"
           "-p$DAILYFILL_MARIADB_PASSWORD")
  "${pg[@]}" -d postgres -c "create database $database" >/dev/null || return 1
  "${pg[@]}" -d "$database" -f "$_lifecycle_root/schema/postgresql/campaign.sql" >/dev/null || return 1
  "${pg[@]}" -d "$database" >/dev/null <<'SQL' || return 1
insert into lst_obz_cur_mnt_prev (user_id, phone) select i, 79160000000 + i from generate_series(1, 3000) i;
insert into lst_obz_cur_mnt_all (user_id, phone) select 100000 + i, 79260000000 + i from generate_series(1, 20000) i;
insert into lst_obz_complete (user_id, deb_status) select i, 'L' from generate_series(1, 400) i;
insert into ctrl_lst_obz (date_update) values ('2026-12-16 05:00:00');
SQL
  "${mariadb[@]}" -e "drop database if exists $database; create database $database" || return 1
  "${mariadb[@]}" "$database" <"$_lifecycle_root/schema/mariadb/station.sql" || return 1
  # The drivers the package suggests. Debian registers psqlODBC with its communication log on:
  # check warns of it, naming the file; once it is off where the driver is registered, as the
  # README says, check says so.
  _lifecycle_in apt-get install -y -q --no-install-recommends odbc-postgresql odbc-mariadb >"$_lifecycle_folder/drivers.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/drivers.log" >&2; _lifecycle_fail "installing the ODBC drivers failed"; return 1; }
  campaign="odbc:Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$DAILYFILL_PG_PORT;Database=$database;Uid=$DAILYFILL_PG_ROLE;Pwd=$DAILYFILL_PG_PASSWORD"
  station="odbc:${DAILYFILL_TEST_MARIADB};Database=$database"
  _lifecycle_settings "$campaign" "$station" || return 1
  _lifecycle_check_driver_logs "warn  campaign database driver logs: CommLog=1 in [PostgreSQL Unicode] of /etc/odbcinst.ini: " || return 1
  _lifecycle_sh "sed -i 's/^CommLog=1/CommLog=0/; s/^Debug=1/Debug=0/' /etc/odbcinst.ini" || return 1
  _lifecycle_check_driver_logs "ok    campaign database driver logs: psqlODBC's CommLog and Debug are off" || return 1
  echo "   dailyfill check warned of psqlODBC's CommLog=1 in /etc/odbcinst.ini, then found it off"
  _lifecycle_run_service "2026-12-16 07:30:00" || return 1
  rows=$("${mariadb[@]}" -N -e "select count(*) from Inf" "$database") || return 1
  lines=$(_lifecycle_station_lines)
  _lifecycle_expect "Inf's rows in MariaDB beside the station file's lines" "$lines" "$rows" || return 1
  _lifecycle_expect "the call list in PostgreSQL beside Inf" "$rows" "$("${pg[@]}" -d "$database" -At -c 'select count(*) from lst_obz_cur_mnt')" || return 1
  [ "$rows" -gt 0 ] || _lifecycle_fail "the run handed nothing over" || return 1
  echo "   $rows rows from PostgreSQL's call list in MariaDB's Inf and the station file"
  _lifecycle_left
}

# dailyfill check as the service user shows `line` (its status aside: the check of the station
# folder and the like is not what is looked at here).
_lifecycle_check_driver_logs() {
  local line=$1 check
  check=$(_lifecycle_sh 'cd /var/lib/dailyfill && runuser -u dailyfill -- dailyfill check' 2>&1) || true
  [[ $check == *"$line"* ]] || { echo "$check" >&2; _lifecycle_fail "dailyfill check does not say: $line"; }
}

# An upgrade while a run waits for its control mark: the run goes on, the timer is restarted.
_lifecycle_upgrade() {
  local deb=$1 root pid timer_before timer_after settings_before
  root=$(container_root)
  _lifecycle_step "upgrade to $(basename "$deb") while a run waits for its control mark"
  _lifecycle_settings sqlite:campaign.db sqlite:station.db || return 1
  settings_before=$(md5sum <"$root/etc/dailyfill/dailyfill.ini")
  _lifecycle_sh "printf '[Service]\nEnvironment=LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1 \"FAKETIME=@2026-12-17 07:30:00\"\n' >/etc/systemd/system/dailyfill.service.d/clock.conf && systemctl daemon-reload" || return 1
  _lifecycle_in systemctl start dailyfill.service || return 1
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
  _lifecycle_expect "the timer after the upgrade" "enabled active" \
    "$(_lifecycle_in systemctl is-enabled dailyfill.timer) $(_lifecycle_in systemctl is-active dailyfill.timer)" || return 1
  _lifecycle_expect "the edited settings after the upgrade" "$settings_before" "$(md5sum <"$root/etc/dailyfill/dailyfill.ini")" || return 1
  _lifecycle_expect "the settings file's owner and mode after the upgrade" "root:dailyfill 640" \
    "$(_lifecycle_in stat -c '%U:%G %a' /etc/dailyfill/dailyfill.ini)" || return 1
  _lifecycle_expect "the run log after the upgrade (two lines of the first run, two of the second, the start of the waiting one)" 5 \
    "$(wc -l <"$root/var/lib/dailyfill/When.txt")" || return 1
  echo "   the waiting run (process $pid) went on; the timer restarted and still enabled; settings, their mode and When.txt kept; the working folder's own dailyfill.ini left and named"
  _lifecycle_in systemctl stop dailyfill.service 2>/dev/null || return 1
  _lifecycle_left
}

_lifecycle_remove() {
  _lifecycle_step "apt-get remove"
  _lifecycle_in apt-get remove -y -q dailyfill >"$_lifecycle_folder/remove.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/remove.log" >&2; _lifecycle_fail "apt-get remove failed"; return 1; }
  _lifecycle_expect "the timer after remove" "inactive" "$(_lifecycle_in systemctl is-active dailyfill.timer)" || return 1
  [ ! -e "$(container_root)/etc/systemd/system/timers.target.wants/dailyfill.timer" ] &&
    [ ! -L "$(container_root)/etc/systemd/system/timers.target.wants/dailyfill.timer" ] ||
    _lifecycle_fail "the timer's link is left in timers.target.wants" || return 1
  _lifecycle_expect "the settings after remove" "root:dailyfill 640" \
    "$(_lifecycle_in stat -c '%U:%G %a' /etc/dailyfill/dailyfill.ini)" || return 1
  echo "   the timer stopped and disabled, no link left; the settings and the working folder kept"
  _lifecycle_left
}

_lifecycle_purge() {
  local left
  _lifecycle_step "apt-get purge"
  _lifecycle_in apt-get purge -y -q dailyfill >"$_lifecycle_folder/purge.log" 2>&1 ||
    { tail -n 20 "$_lifecycle_folder/purge.log" >&2; _lifecycle_fail "apt-get purge dailyfill failed"; return 1; }
  _lifecycle_expect "dpkg's state of dailyfill after purge" "not-installed" \
    "$(_lifecycle_in dpkg-query -W -f='${db:Status-Status}' dailyfill 2>/dev/null || echo not-installed)" || return 1
  left=$(_lifecycle_sh 'ls -A /etc/dailyfill /var/log/dailyfill 2>/dev/null; cd /var/lib/dailyfill && ls -A | LC_ALL=C sort | paste -sd " "')
  _lifecycle_expect "what purge leaves in the working folder (the databases and the station folder)" \
    "campaign.db station station.db" "$left" || return 1
  [ -z "$(_lifecycle_in dpkg-statoverride --list /etc/dailyfill/dailyfill.ini)" ] ||
    _lifecycle_fail "the settings file's override is left" || return 1
  echo "   /etc/dailyfill, the log folder, When.txt, Flag.txt, the lock file and the day record removed"
  _lifecycle_left
}

package_lifecycle() {
  local deb=$1 upgrade=$2
  _lifecycle_folder=$3
  container_boot "$_lifecycle_folder" || return 1
  echo "-- booted $(container_run sh -c '. /etc/os-release; echo "$PRETTY_NAME"') with $(container_run systemctl --version | head -n 1) in a container"
  _lifecycle_install "$deb" &&
    _lifecycle_documents &&
    _lifecycle_security &&
    _lifecycle_sqlite_run &&
    _lifecycle_rotation &&
    _lifecycle_server_run &&
    _lifecycle_upgrade "$upgrade" &&
    _lifecycle_remove &&
    _lifecycle_purge
}
