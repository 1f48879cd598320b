# The packages: a Debian package of the Linux program and a zip of the Windows one, each with the
# sample settings, the scheduler's files and the README (cmake/packaging.cmake says what goes
# where). Source this file (and scripts/lib/windows.sh for the zip), then:
#   package_deb DIST       builds build/dailyfill and the .deb into DIST; prints the package's path
#   package_zip DIST       builds build-windows/ (windows_build) and the .zip into DIST; prints its path
#   package_check_deb DEB  checks the package's files and that its program answers --version
#   package_check_zip ZIP  the same for the zip, the program run under wine (needs windows_wine_start)

_package_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Runs CPack with `generator` on the build in `build_dir`; moves the package into `dist`. More
# arguments go to cpack.
_package_cpack() {
  local build_dir=$1 generator=$2 dist=$3 work package
  shift 3
  work=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-cpack-XXXXXX") || return 1
  if ! cpack --config "$build_dir/CPackConfig.cmake" -G "$generator" -B "$work" "$@" >"$work/cpack.log" 2>&1; then
    echo "package: cpack -G $generator failed:" >&2
    tail -n 20 "$work/cpack.log" >&2
    rm -rf "$work"
    return 1
  fi
  package=$(find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \))
  mkdir -p "$dist" && mv "$package" "$dist/" && rm -rf "$work" || return 1
  echo "$dist/$(basename "$package")"
}

package_deb() {
  "$_package_root/scripts/build" build --program --target dailyfill_package_files >/dev/null || return 1
  _package_cpack "$_package_root/build" DEB "$1"
}

# The same package under a higher version (VERSION), to try an upgrade with.
package_deb_rebuilt() {
  _package_cpack "$_package_root/build" DEB "$1" -D CPACK_DEBIAN_PACKAGE_VERSION="$2"
}

package_zip() {
  windows_build >/dev/null || return 1
  _package_cpack "$WINDOWS_BUILD_DIR" ZIP "$1"
}

_package_fail() { echo "package: $*" >&2; return 1; }

# Whether the first line of --version, `line`, names `version` as a word of its own.
_package_names_version() { [[ " $1 " == *" $2 "* ]]; }

# Fails naming what differs between the files a package holds (one per line) and those it should.
_package_compare_files() {
  local package=$1 expected=$2 actual=$3
  [ "$actual" = "$expected" ] ||
    _package_fail "$(basename "$package") holds other files than it should:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
}

package_check_deb() {
  local deb=$1 unpacked status=0 version
  _package_compare_files "$deb" "./etc/dailyfill/dailyfill.ini
./etc/logrotate.d/dailyfill
./usr/bin/dailyfill
./usr/lib/systemd/system/dailyfill.service
./usr/lib/systemd/system/dailyfill.timer
./usr/lib/systemd/system/dailyfill@.service
./usr/lib/systemd/system/dailyfill@.timer
./usr/lib/sysusers.d/dailyfill.conf
./usr/lib/tmpfiles.d/dailyfill.conf
./usr/share/dailyfill/schema/mariadb/station.sql
./usr/share/dailyfill/schema/postgresql/campaign.sql
./usr/share/dailyfill/schema/postgresql/station.sql
./usr/share/dailyfill/schema/sqlite/campaign.sql
./usr/share/dailyfill/schema/sqlite/station.sql
./usr/share/doc/dailyfill/README.md
./usr/share/doc/dailyfill/changelog.gz
./usr/share/doc/dailyfill/copyright
./usr/share/doc/dailyfill/examples/dailyfill-alerts.yml
./usr/share/doc/dailyfill/examples/dailyfill.ini
./usr/share/lintian/overrides/dailyfill
./usr/share/man/man1/dailyfill.1.gz
./usr/share/man/man5/dailyfill.ini.5.gz" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | LC_ALL=C sort)" || return 1
  # dpkg-shlibdeps found the libraries the program loads.
  local depends library
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libsqlite3-0 libodbc2; do
    echo "$depends" | grep -Eq "(^|, )$library( |,|$)" || _package_fail "$(basename "$deb") does not depend on $library: $depends" || return 1
  done
  unpacked=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-deb-XXXXXX") || return 1
  dpkg-deb -x "$deb" "$unpacked"
  version=$("$unpacked/usr/bin/dailyfill" --version 2>&1 | head -n 1) || status=1
  [ "$status" -eq 0 ] && _package_names_version "$version" "$(dpkg-deb -f "$deb" Version)" ||
    _package_fail "the packaged program answers --version with '$version', the package is $(dpkg-deb -f "$deb" Version)" ||
    status=1
  grep -qx 'ExecStart=/usr/bin/dailyfill --config /etc/dailyfill/dailyfill.ini' "$unpacked/usr/lib/systemd/system/dailyfill.service" ||
    _package_fail "the packaged service does not start /usr/bin/dailyfill" || status=1
  cmp -s "$unpacked/usr/share/doc/dailyfill/examples/dailyfill.ini" "$_package_root/deploy/dailyfill.ini" ||
    _package_fail "the packaged sample settings differ from deploy/dailyfill.ini" || status=1
  cmp -s "$unpacked/etc/dailyfill/dailyfill.ini" "$_package_root/deploy/debian/dailyfill.ini" ||
    _package_fail "the packaged /etc/dailyfill/dailyfill.ini differs from deploy/debian/dailyfill.ini" || status=1
  local readelf_output
  readelf_output=$(readelf -p .comment "$unpacked/usr/bin/dailyfill" 2>&1)
  [[ $readelf_output == *"not present"* || $readelf_output == *"does not exist"* ]] ||
    _package_fail "the packaged program keeps its .comment section" || status=1
  rm -rf "$unpacked"
  [ "$status" -eq 0 ] && echo "package: $(basename "$deb"): its files, Depends ($depends), --version $version"
  return "$status"
}

# lintian on the package, every tag shown (pedantic and informational ones too): any error or
# warning fails; the rest are listed.
package_lintian() {
  local deb=$1 output
  echo "package: $(lintian --version) on $(basename "$deb")"
  # lintian's notice that it runs as root is no finding.
  output=$(lintian --pedantic --display-info --display-experimental --show-overrides --tag-display-limit 0 "$deb" 2>&1 |
    grep -v '^running with root privileges is not recommended!$')
  [ -z "$output" ] || echo "$output" | sed 's/^/  /'
  ! echo "$output" | grep -Eq '^[EW]: ' || _package_fail "lintian reports errors or warnings"
}

package_check_zip() {
  local zip top unpacked status=0 version
  zip=$(realpath "$1") || return 1
  top=$(basename "$zip" .zip)
  # The files lie at the zip's top level: they land in the folder it is unpacked into.
  _package_compare_files "$zip" "README.md
dailyfill-alerts.yml
dailyfill-task.xml
dailyfill.exe
dailyfill.ini" "$(cmake -E tar tf "$zip" | LC_ALL=C sort)" || return 1
  unpacked=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-zip-XXXXXX") || return 1
  (cd "$unpacked" && cmake -E tar xf "$zip") || status=1
  # Byte for byte: the task keeps its UTF-16 and byte-order mark on the way into the zip.
  local file
  for file in dailyfill-task.xml dailyfill.ini; do
    cmp -s "$unpacked/$file" "$_package_root/deploy/$file" ||
      _package_fail "$file in $(basename "$zip") differs from deploy/$file" || status=1
  done
  version=$(wine "$unpacked/dailyfill.exe" --version 2>&1 | tr -d '\r' | head -n 1) || status=1
  # The zip is named dailyfill-VERSION-win64.
  _package_names_version "$version" "$(echo "$top" | sed 's/^dailyfill-\(.*\)-win64$/\1/')" ||
    _package_fail "the zipped program answers --version with '$version'" || status=1
  rm -rf "$unpacked"
  [ "$status" -eq 0 ] && echo "package: $(basename "$zip"): its files, --version $version under wine"
  return "$status"
}
