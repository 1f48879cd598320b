# A Debian system booted with its own systemd in a container (systemd-nspawn), for trying the
# package as a host would run it: maintainer scripts, units, the service's hardening. The host
# needs no systemd of its own: the container is started with --register=no --keep-unit, and
# commands run in it through nsenter. It shares the host's network, so it reaches the test
# servers on 127.0.0.1 and Debian's mirror.
#
# The root file system is made once by debootstrap (the release and mirror of the host's apt
# sources) and kept in a cache folder, DAILYFILL_CONTAINER_CACHE (default
# /var/cache/dailyfill-test), made again when missing; each test boots a copy of it.
# Source this file, then:
#   container_image              makes the cached root file system if it is missing; prints its path
#   container_boot FOLDER        copies the image to FOLDER/root and boots it
#   container_kill               kills the container's systemd (its PID 1), as a host is lost: nothing
#                                in it stops cleanly
#   container_boot_again         boots FOLDER/root again, as it was left
#   container_run COMMAND...     runs a command in the booted container (root, a clean environment)
#   container_root               the booted container's root folder, as the host sees it
#   container_stop               powers it off (from an EXIT trap too), leaving FOLDER/root

DAILYFILL_CONTAINER_CACHE=${DAILYFILL_CONTAINER_CACHE:-/var/cache/dailyfill-test}
# What the tests use in the container besides the package's own dependencies, which apt fetches
# once into the image's package cache so that installing the package needs no download.
_container_tools=(man-db logrotate acl faketime)
_container_prefetch=(unixodbc odbc-postgresql odbc-mariadb libsqliteodbc libfmt9 libodbc2 libsqlite3-0)

_container_fail() { echo "container: $*" >&2; return 1; }

# The release and the mirror of the host's own packages, from apt's lists.
_container_release() { lsb_release -cs 2>/dev/null || sed -n 's/^VERSION_CODENAME=//p' /etc/os-release; }
_container_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
    awk -v release="$1" '$2 == release { print $1; exit }'
}

container_image() {
  local cache=$DAILYFILL_CONTAINER_CACHE image release mirror log
  image=$cache/rootfs
  mkdir -p "$cache" || return 1
  (
    flock 9 || exit 1
    [ -f "$image/.dailyfill-image" ] && exit 0
    release=$(_container_release) mirror=$(_container_mirror "$release")
    [ -n "$release" ] && [ -n "$mirror" ] || _container_fail "no release or mirror found in the host's apt sources" || exit 1
    log=$cache/debootstrap.log
    echo "container: making the image $image ($release from $mirror; a few minutes, once)" >&2
    rm -rf "$image" "$image.new"
    debootstrap --variant=minbase --include=systemd,systemd-sysv,dbus "$release" "$image.new" "$mirror" >"$log" 2>&1 ||
      { tail -n 20 "$log" >&2; _container_fail "debootstrap failed (whole log: $log)"; exit 1; }
    # The tools the tests use, and the package's dependencies fetched but not installed.
    systemd-nspawn -q -D "$image.new" --register=no --keep-unit --pipe /bin/sh -ec "
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${_container_tools[*]}
      apt-get install -y -qq --download-only --no-install-recommends ${_container_prefetch[*]}
    " >>"$log" 2>&1 || { tail -n 20 "$log" >&2; _container_fail "preparing the image failed (whole log: $log)"; exit 1; }
    touch "$image.new/.dailyfill-image" && mv "$image.new" "$image"
  ) 9>"$cache/lock" || return 1
  echo "$image"
}

container_boot() {
  local folder=$1 image
  image=$(container_image) || return 1
  _container_folder=$folder
  rm -rf "$folder/root"
  cp -a --reflink=auto "$image" "$folder/root" || return 1
  : >"$folder/boot.log"
  _container_start
}

container_boot_again() { _container_start; }

container_kill() {
  kill -KILL "$_container_leader" || return 1
  wait "$_container_nspawn" 2>/dev/null
  unset _container_nspawn _container_leader
  return 0
}

# Boots the container's root folder and waits until its system is running.
_container_start() {
  local folder=$_container_folder
  systemd-nspawn -q -D "$folder/root" --register=no --keep-unit -b --console=read-only >>"$folder/boot.log" 2>&1 &
  _container_nspawn=$!
  _container_leader=""
  local _
  for _ in $(seq 1 100); do
    _container_leader=$(pgrep -P "$_container_nspawn" -x systemd | head -n 1)
    [ -n "$_container_leader" ] && break
    sleep 0.2
  done
  [ -n "$_container_leader" ] || { cat "$folder/boot.log" >&2; _container_fail "the container did not start"; return 1; }
  # The system manager answers once its bus is up; then it says when booting is over.
  local state
  for _ in $(seq 1 100); do
    state=$(timeout 120 nsenter -t "$_container_leader" -a systemctl is-system-running --wait 2>&1)
    [[ $state == *"connect to bus"* ]] || break
    sleep 0.2
  done
  if [ "$state" != running ]; then
    container_run systemctl --failed --no-legend >&2
    _container_fail "the container's system is $state after booting"
    return 1
  fi
}

container_run() {
  nsenter -t "$_container_leader" -a -- env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
    TERM=dumb "$@"
}

container_root() { echo "$_container_folder/root"; }

container_stop() {
  [ -n "${_container_nspawn:-}" ] || return 0
  if kill -0 "$_container_nspawn" 2>/dev/null; then
    container_run systemctl poweroff >/dev/null 2>&1 || true
    local _
    for _ in $(seq 1 150); do
      kill -0 "$_container_nspawn" 2>/dev/null || break
      sleep 0.2
    done
    kill "$_container_nspawn" 2>/dev/null || true
  fi
  wait "$_container_nspawn" 2>/dev/null || true
  unset _container_nspawn _container_leader
  return 0
}
