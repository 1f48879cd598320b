# A throwaway MariaDB server for the tests, listening on 127.0.0.1 only, on a free port, its data
# in a temporary folder (mariadb-install-db; no system service is used or touched).
# Source this file, then call mariadb_start and (from an EXIT trap) mariadb_stop.
# mariadb_start exports DAILYFILL_TEST_MARIADB, an ODBC connection string for the MariaDB ODBC
# driver without a Database key, and DAILYFILL_MARIADB_SOCKET / _USER / _PASSWORD for the client.

# shellcheck source=free_port.sh
source "$(dirname "${BASH_SOURCE[0]}")/free_port.sh"

DAILYFILL_MARIADB_USER=dailyfill
DAILYFILL_MARIADB_PASSWORD=dailyfill-test-pw

# The client as the folder's administrator, through the server's socket (unix_socket login).
_mariadb_admin_sql() {
  mariadb --no-defaults --protocol=socket --socket="$DAILYFILL_MARIADB_DIR/mariadb.sock" \
    -u "$(id -un)" -e "$1"
}

# Whether the server answers on its socket.
_mariadb_ready() {
  mariadb-admin --no-defaults --protocol=socket --socket="$DAILYFILL_MARIADB_DIR/mariadb.sock" \
    -u "$(id -un)" ping >/dev/null 2>&1
}

mariadb_start() {
  local port started=0 user_option=()
  if [ -n "${DAILYFILL_MARIADB_DIR:-}" ] && [ -d "$DAILYFILL_MARIADB_DIR" ]; then
    return 0  # already running
  fi
  if ! command -v mariadbd >/dev/null 2>&1 && [ ! -x /usr/sbin/mariadbd ]; then
    echo "mariadb.sh: no MariaDB server (mariadbd): run scripts/install-deps" >&2
    return 1
  fi
  # The server refuses to run as root unless told to; the folder is root's own then.
  [ "$(id -u)" -eq 0 ] && user_option=(--user=root)

  DAILYFILL_MARIADB_DIR=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-mariadb-XXXXXX") || return 1
  # Temporary tables in a folder of the server's own: servers started side by side (another test
  # run, a soak) never meet over a name in /tmp.
  mkdir "$DAILYFILL_MARIADB_DIR/tmp" || return 1
  if ! mariadb-install-db --no-defaults "${user_option[@]}" --datadir="$DAILYFILL_MARIADB_DIR/data" \
      --tmpdir="$DAILYFILL_MARIADB_DIR/tmp" \
      --auth-root-authentication-method=socket --auth-root-socket-user="$(id -un)" --skip-test-db \
      >"$DAILYFILL_MARIADB_DIR/install-db.log" 2>&1; then
    echo "mariadb.sh: mariadb-install-db failed:" >&2
    cat "$DAILYFILL_MARIADB_DIR/install-db.log" >&2
    mariadb_stop
    return 1
  fi

  for _ in 1 2 3 4 5; do
    port=$(free_port) || break
    # Durability is worthless for a throwaway test server; speed is not. Table names keep their
    # case (the default on Linux), as a station's store on Linux has them.
    PATH=$PATH:/usr/sbin mariadbd --no-defaults "${user_option[@]}" \
      --datadir="$DAILYFILL_MARIADB_DIR/data" --tmpdir="$DAILYFILL_MARIADB_DIR/tmp" \
      --socket="$DAILYFILL_MARIADB_DIR/mariadb.sock" \
      --pid-file="$DAILYFILL_MARIADB_DIR/mariadb.pid" --log-error="$DAILYFILL_MARIADB_DIR/server.log" \
      --bind-address=127.0.0.1 --port="$port" --skip-name-resolve --lower-case-table-names=0 \
      --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
      --innodb-flush-log-at-trx-commit=0 --innodb-doublewrite=0 --sync-frm=0 --max-connections=200 \
      >/dev/null 2>&1 &
    DAILYFILL_MARIADB_PID=$!
    for _ in $(seq 1 120); do
      _mariadb_ready && { started=1; break; }
      kill -0 "$DAILYFILL_MARIADB_PID" 2>/dev/null || break
      sleep 0.25
    done
    [ "$started" -eq 1 ] && break
    kill "$DAILYFILL_MARIADB_PID" 2>/dev/null || true
    wait "$DAILYFILL_MARIADB_PID" 2>/dev/null || true
    unset DAILYFILL_MARIADB_PID
  done
  if [ "$started" -ne 1 ]; then
    echo "mariadb.sh: the server did not start:" >&2
    cat "$DAILYFILL_MARIADB_DIR/server.log" >&2 2>/dev/null
    mariadb_stop
    return 1
  fi
  DAILYFILL_MARIADB_PORT=$port

  if ! _mariadb_admin_sql "create user '$DAILYFILL_MARIADB_USER'@'127.0.0.1' identified by '$DAILYFILL_MARIADB_PASSWORD';
      grant all privileges on *.* to '$DAILYFILL_MARIADB_USER'@'127.0.0.1' with grant option;"; then
    echo "mariadb.sh: cannot create the user $DAILYFILL_MARIADB_USER" >&2
    mariadb_stop
    return 1
  fi

  export DAILYFILL_MARIADB_SOCKET=$DAILYFILL_MARIADB_DIR/mariadb.sock
  export DAILYFILL_MARIADB_PORT DAILYFILL_MARIADB_USER DAILYFILL_MARIADB_PASSWORD
  export DAILYFILL_TEST_MARIADB="Driver={MariaDB Unicode};Server=127.0.0.1;Port=$port;Uid=$DAILYFILL_MARIADB_USER;Pwd=$DAILYFILL_MARIADB_PASSWORD;CHARSET=utf8mb4"
}

mariadb_stop() {
  if [ -n "${DAILYFILL_MARIADB_PID:-}" ]; then
    kill "$DAILYFILL_MARIADB_PID" 2>/dev/null || true
    # A clean shutdown takes a moment; a throwaway server need not wait longer than that.
    for _ in $(seq 1 40); do
      kill -0 "$DAILYFILL_MARIADB_PID" 2>/dev/null || break
      sleep 0.25
    done
    kill -9 "$DAILYFILL_MARIADB_PID" 2>/dev/null || true
    wait "$DAILYFILL_MARIADB_PID" 2>/dev/null || true
  fi
  if [ -n "${DAILYFILL_MARIADB_DIR:-}" ] && [ -d "$DAILYFILL_MARIADB_DIR" ]; then
    rm -rf "$DAILYFILL_MARIADB_DIR"
  fi
  unset DAILYFILL_MARIADB_DIR DAILYFILL_MARIADB_PID DAILYFILL_MARIADB_PORT DAILYFILL_MARIADB_SOCKET \
    DAILYFILL_TEST_MARIADB
  return 0
}
