# A throwaway PostgreSQL server for the tests, listening on 127.0.0.1 only, on a free port.
# Source this file, then call postgres_start and (from an EXIT trap) postgres_stop.
# postgres_start exports DAILYFILL_TEST_PG, an ODBC connection string without a Database key.

# shellcheck source=free_port.sh
source "$(dirname "${BASH_SOURCE[0]}")/free_port.sh"

DAILYFILL_PG_ROLE=dailyfill
DAILYFILL_PG_PASSWORD=dailyfill-test-pw

# The newest installed server's programs, unless PG_BIN names them.
_postgres_bin() {
  if [ -n "${PG_BIN:-}" ]; then
    echo "$PG_BIN"
    return
  fi
  local dir
  dir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  if [ -z "$dir" ]; then
    echo "postgres.sh: no PostgreSQL server found under /usr/lib/postgresql" >&2
    return 1
  fi
  echo "$dir"
}

# Runs a server program as the folder's owner: initdb and postgres refuse to run as root.
_postgres_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$DAILYFILL_PG_DIR" && runuser -u postgres -- "$@")
  else
    (cd "$DAILYFILL_PG_DIR" && "$@")
  fi
}

postgres_start() {
  local bin port started=0
  if [ -n "${DAILYFILL_PG_DIR:-}" ] && [ -d "$DAILYFILL_PG_DIR" ]; then
    return 0  # already running
  fi
  bin=$(_postgres_bin) || return 1

  DAILYFILL_PG_DIR=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-pg-XXXXXX") || return 1
  DAILYFILL_PG_BIN=$bin
  chmod 755 "$DAILYFILL_PG_DIR"
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres:postgres "$DAILYFILL_PG_DIR" || return 1
  fi

  # Local socket connections are trusted (setup only); TCP connections need the password.
  if ! _postgres_as_owner "$bin/initdb" -D "$DAILYFILL_PG_DIR/data" -U postgres -E UTF8 \
      --locale=C.UTF-8 --auth-local=trust --auth-host=scram-sha-256 >"$DAILYFILL_PG_DIR/initdb.log" 2>&1; then
    echo "postgres.sh: initdb failed:" >&2
    cat "$DAILYFILL_PG_DIR/initdb.log" >&2
    postgres_stop
    return 1
  fi
  # Durability is worthless for a throwaway test server; speed is not.
  cat >>"$DAILYFILL_PG_DIR/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$DAILYFILL_PG_DIR'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
CONF

  for _ in 1 2 3 4 5; do
    port=$(free_port) || break
    if _postgres_as_owner "$bin/pg_ctl" -D "$DAILYFILL_PG_DIR/data" -l "$DAILYFILL_PG_DIR/server.log" \
        -o "-p $port" -w -t 60 start >/dev/null 2>&1; then
      started=1
      break
    fi
  done
  if [ "$started" -ne 1 ]; then
    echo "postgres.sh: the server did not start:" >&2
    cat "$DAILYFILL_PG_DIR/server.log" >&2 2>/dev/null
    postgres_stop
    return 1
  fi
  DAILYFILL_PG_PORT=$port

  for _ in $(seq 1 60); do
    "$bin/pg_isready" -q -h 127.0.0.1 -p "$port" && break
    sleep 0.5
  done
  if ! "$bin/pg_isready" -q -h 127.0.0.1 -p "$port"; then
    echo "postgres.sh: the server on port $port is not ready" >&2
    postgres_stop
    return 1
  fi

  if ! _postgres_as_owner "$bin/psql" -X -q -v ON_ERROR_STOP=1 -h "$DAILYFILL_PG_DIR" -p "$port" \
      -U postgres -d postgres \
      -c "create role $DAILYFILL_PG_ROLE login superuser createdb password '$DAILYFILL_PG_PASSWORD'" \
      >/dev/null; then
    echo "postgres.sh: cannot create the role $DAILYFILL_PG_ROLE" >&2
    postgres_stop
    return 1
  fi

  export DAILYFILL_TEST_PG="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$port;Uid=$DAILYFILL_PG_ROLE;Pwd=$DAILYFILL_PG_PASSWORD"
}

postgres_stop() {
  if [ -n "${DAILYFILL_PG_DIR:-}" ] && [ -d "$DAILYFILL_PG_DIR" ]; then
    if [ -f "$DAILYFILL_PG_DIR/data/postmaster.pid" ]; then
      _postgres_as_owner "$DAILYFILL_PG_BIN/pg_ctl" -D "$DAILYFILL_PG_DIR/data" -m immediate stop \
        >/dev/null 2>&1
    fi
    rm -rf "$DAILYFILL_PG_DIR"
  fi
  unset DAILYFILL_PG_DIR DAILYFILL_PG_PORT DAILYFILL_PG_BIN DAILYFILL_TEST_PG
  return 0
}
