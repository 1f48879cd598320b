# The throwaway database servers the tests talk to, started and stopped together.
# Source this file, then call servers_start and (from an EXIT trap) servers_stop.
# Each server NAME is scripts/lib/NAME.sh, whose NAME_start starts it and exports what the tests
# read (postgres: DAILYFILL_TEST_PG; mariadb: DAILYFILL_TEST_MARIADB) and whose NAME_stop ends it; another server is one more line.
# The tests reach them through a private registration of the ODBC drivers (scripts/lib/odbc.sh).
_servers_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
DAILYFILL_SERVERS=(
  postgres
  mariadb
)

for _server in "${DAILYFILL_SERVERS[@]}"; do
  # shellcheck source=/dev/null
  source "$_servers_lib/$_server.sh"
done
unset _server
# shellcheck source=odbc.sh
source "$_servers_lib/odbc.sh"

# Starts every server; if one fails, stops those already started and fails.
servers_start() {
  local server
  odbc_registration_start || return 1
  for server in "${DAILYFILL_SERVERS[@]}"; do
    if ! "${server}_start"; then
      servers_stop
      return 1
    fi
  done
}

servers_stop() {
  local server
  for server in "${DAILYFILL_SERVERS[@]}"; do
    "${server}_stop"
  done
  odbc_registration_stop
  return 0
}
