# A month in a box: the Debian package's daily run on a booted Debian system (container.sh), as two
# campaigns of the template units: `faulted`, which meets the faults tests/soak/soak.py draws from
# the seed, and its twin `clean`, which meets none. Each has a PostgreSQL campaign database (through
# psqlODBC) and a MariaDB station (through MariaDB's driver) on servers of its own, so that a fault
# on one never touches the other. Every simulated day the twin is set to faulted's state of the
# evening before (its databases, its working folder, its station folder, its metrics), each service
# is started as its timer would start it, faulted meets the day's faults, and soak.py checks the day.
# The units run as packaged but for drop-ins of three things: the run's clock moved to the day by a
# relative offset (libfaketime; the clock runs on, so a restart sees later times), RestartSec=2s,
# and the station folder the sandbox lets them write (the README's drop-in); wait_limit is 20 s.
# Source this file with container.sh, postgres.sh, mariadb.sh and package.sh, then:
#   soak_month DEB FOLDER DAYS SEED   the days from 1 October 2026, in the booted container; FOLDER
#                                     keeps each day's journals, metrics and checks, and the table
#   soak_stop                         stops the soak's servers (from an EXIT trap too)

_soak_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
_soak_sides=(faulted clean)
_soak_faketime=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1

_soak_fail() { echo "soak: $*" >&2; return 1; }
_soak_py() { python3 "$_soak_source/tests/soak/soak.py" --run "$_soak_folder" "$@"; }
# A difference the day's script itself met (a step never reached, a service that never settled),
# for soak.py to count with the day's checks.
_soak_note() { echo "$*" | tee -a "$_soak_day/problems.txt" >&2; }

# The server scripts keep one server each in these variables.
_soak_server_variables=(DAILYFILL_PG_DIR DAILYFILL_PG_PORT DAILYFILL_PG_BIN DAILYFILL_TEST_PG DAILYFILL_MARIADB_DIR
  DAILYFILL_MARIADB_PID DAILYFILL_MARIADB_PORT DAILYFILL_MARIADB_SOCKET DAILYFILL_TEST_MARIADB)

# Runs a command with the server scripts' variables set to `side`'s servers (unset before the
# first start), and keeps what the command leaves in them as the side's (_soak_SIDE_NAME); the
# variables of servers started before (scripts/test's) are put back after.
_soak_as() {
  local side=$1 name own status=0
  local -A saved=()
  shift
  for name in "${_soak_server_variables[@]}"; do
    [ -z "${!name+set}" ] || saved[$name]=${!name}
    own=_soak_${side}_$name
    if [ -n "${!own+set}" ]; then export "$name=${!own}"; else unset "$name"; fi
  done
  "$@" || status=$?
  for name in "${_soak_server_variables[@]}"; do
    own=_soak_${side}_$name
    if [ -n "${!name+set}" ]; then declare -g "$own=${!name}"; else unset "$own"; fi
    if [ -n "${saved[$name]+set}" ]; then export "$name=${saved[$name]}"; else unset "$name"; fi
  done
  return "$status"
}

_soak_servers_start() {
  local side
  for side in "${_soak_sides[@]}"; do
    _soak_as "$side" postgres_start && _soak_as "$side" mariadb_start || return 1
  done
}

soak_stop() {
  local side
  for side in "${_soak_sides[@]}"; do
    _soak_as "$side" postgres_stop
    _soak_as "$side" mariadb_stop
  done
  return 0
}

_soak_port() { local name=_soak_${1}_DAILYFILL_${2}_PORT; echo "${!name}"; }

# psql and the MariaDB client on a side's database `soak` (the statements on standard input).
_soak_psql() {
  PGPASSWORD=$DAILYFILL_PG_PASSWORD "$_soak_faulted_DAILYFILL_PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 \
    -p "$(_soak_port "$1" PG)" -U "$DAILYFILL_PG_ROLE" -d "${2:-soak}"
}
_soak_mariadb() {
  local side=$1
  shift
  mariadb --no-defaults --protocol=tcp -h 127.0.0.1 -P "$(_soak_port "$side" MARIADB)" -u "$DAILYFILL_MARIADB_USER" \
    "-p$DAILYFILL_MARIADB_PASSWORD" "$@"
}

# The package with the drivers, psqlODBC's communication log off (as the README's quick start
# turns it off), a journal kept on disk (it outlives a power cut), node-exporter's folder for the
# metrics.
_soak_install() {
  local deb=$1
  [ "$(container_run date +%z)" = +0000 ] || _soak_fail "the container's clock is not UTC, which soak.py counts days in" || return 1
  cp "$deb" "$(container_root)/root/" || return 1
  _soak_deb=/root/$(basename "$deb")
  container_run apt-get install -y -q --no-install-recommends "$_soak_deb" odbc-postgresql odbc-mariadb \
    >"$_soak_folder/install.log" 2>&1 || { tail -n 20 "$_soak_folder/install.log" >&2; _soak_fail "installing $deb failed"; return 1; }
  container_run sh -ec 'sed -i "s/^CommLog=1/CommLog=0/; s/^Debug=1/Debug=0/" /etc/odbcinst.ini
    mkdir -p /var/log/journal && journalctl --flush
    install -d -m 0755 /var/lib/prometheus/node-exporter && setfacl -m u:dailyfill:rwx /var/lib/prometheus/node-exporter'
}

# Each side's databases: the campaign's tables (its phones kept as text, so that a phone the station
# cannot take can reach the list) and Inf. faulted gets the lists; the twin takes them from it.
_soak_databases() {
  local side
  for side in "${_soak_sides[@]}"; do
    echo "create database soak" | _soak_psql "$side" postgres >/dev/null || return 1
    _soak_mariadb "$side" -e "create database soak" || return 1
  done
  _soak_psql faulted <"$_soak_source/schema/postgresql/campaign.sql" >/dev/null || return 1
  _soak_psql faulted >/dev/null <<'SQL' || return 1
alter table lst_obz_cur_mnt alter column phone type varchar(40);
alter table lst_obz_cur_mnt_prev alter column phone type varchar(40);
alter table lst_obz_cur_mnt_all alter column phone type varchar(40);
insert into lst_obz_cur_mnt_prev (user_id, phone) select i, 79160000000 + i from generate_series(1, 400) i;
insert into lst_obz_cur_mnt_all (user_id, phone) select 100000 + i, 79260000000 + i from generate_series(1, 12000) i;
SQL
  _soak_mariadb faulted soak <"$_soak_source/schema/mariadb/station.sql"
}

# The two campaigns as the README's "Several campaigns on one host" sets one up: settings, working
# folder, station folder and its drop-in; the data sources of both sides; the month's calendar.
_soak_campaigns() {
  local side dsns=""
  _soak_py calendar | container_run sh -c 'cat >/etc/dailyfill/soak-calendar.txt && chown root:dailyfill /etc/dailyfill/soak-calendar.txt && chmod 0640 /etc/dailyfill/soak-calendar.txt' || return 1
  for side in "${_soak_sides[@]}"; do
    dsns+="[campaign-$side]
Driver = PostgreSQL Unicode
Servername = 127.0.0.1
Port = $(_soak_port "$side" PG)
Database = soak

[station-$side]
Driver = MariaDB Unicode
Server = 127.0.0.1
Port = $(_soak_port "$side" MARIADB)
Database = soak
CHARSET = utf8mb4

"
    container_run sh -c "cat >/etc/dailyfill/$side.ini && chown root:dailyfill /etc/dailyfill/$side.ini && chmod 0640 /etc/dailyfill/$side.ini" <<INI || return 1
[campaign]
connection = odbc:DSN=campaign-$side;Uid=$DAILYFILL_PG_ROLE;Pwd=$DAILYFILL_PG_PASSWORD
poll_seconds = 1
wait_limit = 20s
[station]
connection = odbc:DSN=station-$side;Uid=$DAILYFILL_MARIADB_USER;Pwd=$DAILYFILL_MARIADB_PASSWORD
folder = /srv/station-$side
max_left_out = 2
[report]
log_file = /var/log/dailyfill/$side.log
metrics_file = /var/lib/prometheus/node-exporter/dailyfill-$side.prom
[calendar]
file = /etc/dailyfill/soak-calendar.txt
INI
    container_run sh -ec "install -d -o dailyfill -g dailyfill -m 0750 /var/lib/dailyfill/$side
      cd /var/lib/dailyfill/$side && runuser -u dailyfill -- sh -c ': >When.txt; printf \"0\\r\\n\" >Flag.txt'
      install -d -o dailyfill -g dailyfill -m 0755 /srv/station-$side
      mkdir -p /etc/systemd/system/dailyfill@$side.service.d && cd /etc/systemd/system/dailyfill@$side.service.d
      printf '[Service]\nReadWritePaths=-/srv/station-$side\n' >station.conf
      printf '[Service]\nRestartSec=2s\n' >restart.conf" || return 1
  done
  printf '%s' "$dsns" >"$(container_root)/etc/odbc.ini" || return 1
  _soak_databases
}

# What soak.py reads: the container's root as the host sees it, the servers, the tools.
_soak_conf() {
  local days=$1 seed=$2
  cat >"$_soak_folder/soak.conf" <<CONF
root=$(container_root)
seed=$seed
days=$days
pg_bin=$_soak_faulted_DAILYFILL_PG_BIN
pg_user=$DAILYFILL_PG_ROLE
pg_password=$DAILYFILL_PG_PASSWORD
pg_port_faulted=$(_soak_port faulted PG)
pg_port_clean=$(_soak_port clean PG)
mariadb_user=$DAILYFILL_MARIADB_USER
mariadb_password=$DAILYFILL_MARIADB_PASSWORD
mariadb_port_faulted=$(_soak_port faulted MARIADB)
mariadb_port_clean=$(_soak_port clean MARIADB)
rules=$_soak_source/deploy/dailyfill-alerts.yml
promtool=$_soak_source/build-tools/prometheus/promtool
CONF
}

# The twin set to faulted's state: the databases, the working folder's files (the day record and
# the history naming the twin's campaign), the station folder and the metrics file.
_soak_twin() {
  PGPASSWORD=$DAILYFILL_PG_PASSWORD "$_soak_faulted_DAILYFILL_PG_BIN/pg_dump" --clean --if-exists --no-owner \
    -h 127.0.0.1 -p "$(_soak_port faulted PG)" -U "$DAILYFILL_PG_ROLE" soak | _soak_psql clean >/dev/null || return 1
  mariadb-dump --no-defaults --protocol=tcp -h 127.0.0.1 -P "$(_soak_port faulted MARIADB)" -u "$DAILYFILL_MARIADB_USER" \
    "-p$DAILYFILL_MARIADB_PASSWORD" --skip-comments soak | _soak_mariadb clean soak || return 1
  container_run sh -ec '
    cd /var/lib/dailyfill && find clean -mindepth 1 -delete && cp -a faulted/. clean/
    [ ! -f clean/dailyfill.day ] || sed -i "s/^campaign = faulted\(\r\?\)\$/campaign = clean\1/" clean/dailyfill.day
    [ ! -f clean/dailyfill.history ] || sed -i "s/\tfaulted\(\r\?\)\$/\tclean\1/" clean/dailyfill.history
    find /srv/station-clean -mindepth 1 -delete && cp -a /srv/station-faulted/. /srv/station-clean/
    cd /var/lib/prometheus/node-exporter && rm -f dailyfill-clean.prom
    [ ! -f dailyfill-faulted.prom ] || { cp -a dailyfill-faulted.prom dailyfill-clean.prom &&
      sed -i "s/campaign=\"faulted\"/campaign=\"clean\"/" dailyfill-clean.prom; }'
}

# The environment that moves a run's clock to `date` 07:30 (now): libfaketime's relative offset, so
# that the clock runs on through restarts and boots.
_soak_clock_environment() {
  echo "LD_PRELOAD=$_soak_faketime FAKETIME=$(printf %+d "$_soak_offset") FAKETIME_DONT_FAKE_MONOTONIC=1"
}

# Both services' clock drop-ins moved to the day, and their start limits reset: a month of days
# goes by in minutes, and a unit's StartLimitBurst counts real time.
_soak_clock() {
  local date=$1 side
  _soak_started=$(date +%s)
  _soak_offset=$(($(date -u -d "$date 07:30:00" +%s) - _soak_started))
  for side in "${_soak_sides[@]}"; do
    printf '[Service]\nEnvironment=%s\n' "$(_soak_clock_environment)" \
      >"$(container_root)/etc/systemd/system/dailyfill@$side.service.d/clock.conf" || return 1
  done
  container_run systemctl daemon-reload &&
    container_run systemctl reset-failed dailyfill@faulted.service dailyfill@clean.service 2>/dev/null
  return 0
}

# The day's control mark in a side's campaign database.
_soak_mark() { echo "insert into ctrl_lst_obz (date_update) values ('$2 05:00:00')" | _soak_psql "$1"; }

_soak_start() { container_run systemctl start "dailyfill@$1.service"; }

_soak_state() { container_run systemctl show -p "$2" --value "dailyfill@$1.service"; }

# Waits until a side's service has ended its last start with none pending (no restart to come).
_soak_settle() {
  local side=$1 state _
  for _ in $(seq 1 600); do
    state=$(_soak_state "$side" ActiveState)
    [ "$state" = inactive ] || [ "$state" = failed ] && return 0
    sleep 0.4
  done
  _soak_note "$side's service did not end within 4 minutes"
}

# Waits until `command` succeeds, trying every tenth of a second for up to `seconds`.
_soak_until() {
  local seconds=$1 _
  shift
  for _ in $(seq 1 $((seconds * 10))); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

_soak_lock_says() { grep -qF "$1" "$(container_root)/var/lib/dailyfill/faulted/dailyfill.lock" 2>/dev/null; }
_soak_journal_says() {
  container_run journalctl -q -o cat --no-pager -u dailyfill@faulted.service --since "@$_soak_started" | grep -qF "$1"
}
# Whether faulted's day record is the day's and holds the line of `step`.
_soak_record_has() {
  local record
  record=$(cat "$(container_root)/var/lib/dailyfill/faulted/dailyfill.day" 2>/dev/null) || return 1
  [[ $record == *"date = $_soak_dotted"* ]] && [[ $record == *$'\n'"$1 = "* ]]
}

# The campaign database of faulted restarted (pg_ctl restart -m fast: its sessions ended, then
# connections refused until it is back).
_soak_campaign_restart() {
  _soak_as faulted _postgres_as_owner "$_soak_faulted_DAILYFILL_PG_BIN/pg_ctl" -D "$_soak_faulted_DAILYFILL_PG_DIR/data" \
    -l "$_soak_faulted_DAILYFILL_PG_DIR/server.log" -w -t 60 restart -m fast >/dev/null
}

# faulted's station refuses connections: its server stopped (its command line kept), and later
# started again on the same data and port.
_soak_station_down() {
  local pid=$_soak_faulted_DAILYFILL_MARIADB_PID
  _soak_station_program=$(readlink "/proc/$pid/exe") && mapfile -d '' _soak_station_arguments <"/proc/$pid/cmdline" || return 1
  kill "$pid" && { wait "$pid" 2>/dev/null || true; }
}
_soak_station_up() {
  "$_soak_station_program" "${_soak_station_arguments[@]:1}" >/dev/null 2>&1 &
  _soak_faulted_DAILYFILL_MARIADB_PID=$!
  _soak_until 60 mariadb-admin --no-defaults --protocol=socket --socket="$_soak_faulted_DAILYFILL_MARIADB_SOCKET" \
    -u "$(id -un)" ping >/dev/null 2>&1 || _soak_note "faulted's station server did not come back"
}

# faulted's station folder full: a tmpfs over it holding its files and a filler up to its size;
# freed by removing the filler; at the day's end its files go back to the folder itself.
_soak_folder_fill() {
  container_run sh -ec 'd=/srv/station-faulted s=/run/soak-station
    rm -rf $s && mkdir $s && cp -a $d/. $s/
    mount -t tmpfs -o size=$(($(du -sk $d | cut -f1) + 1024))k,mode=0755 soak-station $d
    chown dailyfill:dailyfill $d && cp -a $s/. $d/ && rm -rf $s
    dd if=/dev/zero of=$d/filler bs=64k 2>/dev/null || true'
}
_soak_folder_free() { container_run rm -f /srv/station-faulted/filler; }
_soak_folder_unmount() {
  container_run sh -ec 'd=/srv/station-faulted s=/run/soak-station
    rm -rf $s && mkdir $s && cp -a $d/. $s/ && umount $d
    find $d -mindepth 1 -delete && cp -a $s/. $d/ && rm -rf $s'
}

# The package reinstalled while faulted's run waits: the run must go on.
_soak_reinstall() {
  local pid
  pid=$(_soak_state faulted MainPID)
  container_run apt-get install --reinstall -y -q --no-install-recommends "$_soak_deb" >>"$_soak_day/reinstall.log" 2>&1 ||
    _soak_note "apt-get install --reinstall failed (see reinstall.log)"
  [ "$(_soak_state faulted MainPID)" = "$pid" ] || _soak_note "the waiting run $pid did not go on through the reinstall"
}

# The operator's --again by hand in faulted's working folder, on the day's clock: its exit status
# and output, for soak.py.
_soak_again() {
  local status=0 output
  output=$(container_run sh -c "cd /var/lib/dailyfill/faulted && runuser -u dailyfill -- env $(_soak_clock_environment) LC_TIME=C.UTF-8 dailyfill --again" 2>&1) || status=$?
  printf 'exit %s\n%s\n' "$status" "$output" >"$_soak_day/again.txt"
}

# The host's process id of faulted's running start (the container has a PID namespace of its own).
_soak_host_pid() {
  local pid namespace status
  pid=$(_soak_state faulted MainPID)
  namespace=$(readlink "/proc/$_container_leader/ns/pid")
  # grep reads past a process that ends meanwhile; the innermost of NSpid's ids is the container's.
  for status in $(grep -ls -E "^NSpid:.*[[:space:]]$pid\$" /proc/[0-9]*/status); do
    status=${status%/status}
    [ "$(readlink "$status/ns/pid" 2>/dev/null)" = "$namespace" ] && { echo "${status#/proc/}"; return 0; }
  done
  return 1
}

# Holds faulted's run a moment and a half after each rename it makes (each step of its day record
# among them), through strace, so that a stop lands right after the step it waits for.
_soak_trace() {
  local pid
  pid=$(_soak_host_pid) || { _soak_note "faulted's running start was not found"; return 1; }
  strace -f -qq -o /dev/null -p "$pid" -e trace=rename,renameat,renameat2 \
    -e inject=rename,renameat,renameat2:delay_exit=1500000 2>>"$_soak_day/strace.log" &
  _soak_strace=$!
  _soak_until 10 grep -q '^TracerPid:[[:space:]]*[1-9]' "/proc/$pid/status" || _soak_note "strace did not attach to $pid"
}
_soak_untrace() {
  [ -n "${_soak_strace:-}" ] || return 0
  kill "$_soak_strace" 2>/dev/null
  wait "$_soak_strace" 2>/dev/null
  unset _soak_strace
  return 0
}

# The stop of the day: `how` is stop (the operator then starts it again), kill (the unit restarts
# it), poweroff or cut (the container booted again from its folder, the service started again).
_soak_stop_at() {
  local how=$1 again=$2
  case $how in
    stop) container_run systemctl stop dailyfill@faulted.service ;;
    kill) container_run systemctl kill -s KILL dailyfill@faulted.service ;;
    poweroff) container_stop ;;
    cut) container_kill ;;
  esac
  _soak_untrace
  if [ "$how" = poweroff ] || [ "$how" = cut ]; then
    container_boot_again || return 1
  fi
  [ "$again" != stopped ] || _soak_again
  [ "$how" = kill ] || _soak_start faulted
}

# faulted's day: its faults (soak.py's plan: "kind[:parameter...]" joined by commas) around a
# start as the timer's.
_soak_faulted() {
  local faults=$1 fault hold=0 late=0 step="" how="" again="" list
  IFS=, read -ra list <<<"$faults"
  for fault in "${list[@]}"; do
    case $fault in
      host_down) return 0 ;;
      station_refusing) _soak_station_down || return 1 ;;
      folder_full) _soak_folder_fill || return 1 ;;
      campaign_restart | reinstall | mark_never) hold=1 ;;
      mark_late:*) hold=1 late=${fault#mark_late:} ;;
      stop:* | kill:*) hold=1 how=${fault%%:*} step=${fault#*:} ;;
      power_off:*)
        hold=1
        IFS=: read -r _ step how <<<"$fault"
        ;;
      again:waiting) hold=1 again=waiting ;;
      again:stopped) again=stopped ;;
    esac
  done
  [ "$hold" = 1 ] || _soak_mark faulted "$_soak_date"
  _soak_start faulted || return 1
  if [ "$hold" = 1 ]; then
    _soak_until 60 _soak_lock_says "waiting for the control mark of $_soak_dotted" || _soak_note "faulted never waited for its mark"
    [[ ,$faults, != *,campaign_restart,* ]] || _soak_campaign_restart || _soak_note "the campaign database did not restart"
    [[ ,$faults, != *,reinstall,* ]] || _soak_reinstall
    [ "$again" != waiting ] || _soak_again
    [ "$step" != waiting ] || _soak_stop_at "$how" "$again" || return 1
    [ -z "$step" ] || [ "$step" = waiting ] || _soak_trace
    sleep "$late"
    [[ ,$faults, == *,mark_never,* ]] || _soak_mark faulted "$_soak_date"
  fi
  if [[ ,$faults, == *,station_refusing,* ]]; then
    _soak_until 60 _soak_journal_says "the station database cannot be reached now" || _soak_note "faulted did not find its station down"
    sleep 2
    _soak_station_up
  fi
  if [ -n "$step" ] && [ "$step" != waiting ]; then
    _soak_until 120 _soak_record_has "$step" || _soak_note "faulted's day record never reached $step"
    _soak_stop_at "$how" "$again" || return 1
  fi
  if [[ ,$faults, == *,folder_full,* ]]; then
    _soak_until 120 _soak_failed_once || _soak_note "faulted did not fail on its full station folder"
    [ "$again" != stopped ] || _soak_again
    _soak_folder_free
  fi
  _soak_settle faulted
  [[ ,$faults, != *,folder_full,* ]] || _soak_folder_unmount
}

_soak_failed_once() { [ "$(_soak_state faulted ExecMainStatus)" = 1 ] || [ "$(_soak_state faulted NRestarts)" != 0 ]; }

# What the day left for soak.py: each side's journal, history (on the next day's clock, so that
# the day is one before today) and metrics file, and the simulated moment of the snapshot.
_soak_collect() {
  local side next
  next=$(date -u -d "$_soak_date 1 day" +%F)
  container_run journalctl --sync 2>/dev/null
  for side in "${_soak_sides[@]}"; do
    container_run journalctl -q -o cat --no-pager -u "dailyfill@$side.service" --since "@$_soak_started" >"$_soak_day/$side.journal"
    container_run sh -c "cd /var/lib/dailyfill/$side && runuser -u dailyfill -- env LD_PRELOAD=$_soak_faketime 'FAKETIME=@$next 00:00:01' dailyfill history --json --days 60" \
      >"$_soak_day/$side.history.json" 2>"$_soak_day/$side.history.stderr"
    cp "$(container_root)/var/lib/prometheus/node-exporter/dailyfill-$side.prom" "$_soak_day/$side.prom" 2>/dev/null || :
  done
}

# One simulated day: the dialer's evening before it, the twin set to faulted's state, both
# services started on the day's clock (the twin first, to its end, where faulted's faults touch the
# whole host), faulted's faults, and the day's checks.
_soak_run_day() {
  local date=$1 faults=$2
  _soak_date=$date _soak_dotted=$(date -u -d "$date" +%d.%m.%Y) _soak_day=$_soak_folder/days/$date
  mkdir -p "$_soak_day"
  _soak_py evening "$date" >"$_soak_day/evening.txt" || return 1
  _soak_twin || return 1
  _soak_py before "$date" >"$_soak_day/before.txt" || return 1
  _soak_clock "$date" || return 1
  _soak_mark clean "$date" && _soak_start clean || return 1
  [[ ,$faults, != *,power_off* ]] && [[ ,$faults, != *,reinstall,* ]] || _soak_settle clean
  _soak_faulted "$faults" || return 1
  _soak_settle clean
  _soak_collect
  _soak_py after "$date"
}

soak_month() {
  local deb=$1 days=$3 seed=$4 date kind faults started=$SECONDS
  _soak_folder=$2
  mkdir -p "$_soak_folder/days"
  echo "soak: $days days from 2026-10-01, seed $seed, in $_soak_folder"
  _soak_servers_start || return 1
  _soak_install "$deb" && _soak_campaigns && _soak_conf "$days" "$seed" || return 1
  _soak_py plan >"$_soak_folder/plan.txt" || return 1
  while read -r date kind faults <&3; do
    [ "$faults" != - ] || faults=""
    _soak_run_day "$date" "$faults" || { _soak_fail "the day $date ($kind; $faults) could not be run"; return 1; }
  done 3<"$_soak_folder/plan.txt"
  echo "soak: $days days in $((SECONDS - started)) s"
  _soak_py report || { echo "soak: repeat it with: scripts/soak --days $days --seed $seed" >&2; return 1; }
}
