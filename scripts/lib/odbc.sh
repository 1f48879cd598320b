# A private registration of the ODBC drivers for the tests, in a throwaway folder named by
# ODBCSYSINI: the system's drivers, with psqlODBC's communication and debug logs off. Debian
# registers psqlODBC with CommLog=1, which leaves a log file of every connection in the temporary
# folder, and CommLog=0 in a connection string does not stop it. Wine's ODBC32 hands its calls
# to the host's unixODBC, which reads the same variable, so the Windows tests use it too.
# Source this file, then call odbc_registration_start and (from an EXIT trap) odbc_registration_stop.

odbc_registration_start() {
  local system
  if [ -n "${DAILYFILL_ODBC_DIR:-}" ] && [ -d "$DAILYFILL_ODBC_DIR" ]; then
    return 0  # already in place
  fi
  system=$(odbcinst -j | sed -n 's/^DRIVERS\.*: //p')
  if [ ! -r "$system" ]; then
    echo "odbc.sh: the system's driver registration ($system) cannot be read" >&2
    return 1
  fi
  DAILYFILL_ODBC_DIR=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-odbc-XXXXXX") || return 1
  # Every driver as the system has it, with psqlODBC's log keys (no other driver here has them)
  # set to off after each psqlODBC library.
  awk '
    /^[[:space:]]*(CommLog|Debug)[[:space:]]*=/ { next }
    { print }
    /^[[:space:]]*Driver[[:space:]]*=.*psqlodbc/ { print "CommLog=0"; print "Debug=0" }
  ' "$system" >"$DAILYFILL_ODBC_DIR/odbcinst.ini" || return 1
  : >"$DAILYFILL_ODBC_DIR/odbc.ini"
  export ODBCSYSINI=$DAILYFILL_ODBC_DIR
}

odbc_registration_stop() {
  if [ -n "${DAILYFILL_ODBC_DIR:-}" ] && [ -d "$DAILYFILL_ODBC_DIR" ]; then
    rm -rf "$DAILYFILL_ODBC_DIR"
  fi
  unset DAILYFILL_ODBC_DIR ODBCSYSINI
  return 0
}
