# The packages: a Debian package of the Linux program, and a zip and an installer (MSI) of the
# Windows one, each with the sample settings, the scheduler's files and the README
# (cmake/packaging.cmake says what goes where, deploy/dailyfill.wxs what the MSI installs). Source
# this file (and scripts/lib/windows.sh for the Windows packages), then:
#   package_deb DIST       builds build/dailyfill and the .deb into DIST; prints the package's path
#   package_zip DIST       builds build-windows/ (windows_build) and the .zip into DIST; prints its path
#   package_msi DIST       builds build-windows/ and the .msi into DIST, its tables read back and
#                          checked (package_check_msi_tables); prints its path
#   package_check_deb DEB  checks the package's files and that its program answers --version
#   package_check_zip ZIP  the same for the zip, the program run under wine (needs windows_wine_start)
# scripts/lib/msi_lifecycle.sh takes the MSI through install, upgrade, downgrade and removal.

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

package_msi() {
  windows_build >/dev/null || return 1
  _package_wixl "$1" "$(_package_windows_version)"
}

# The same MSI under a higher version (VERSION, major.minor.patch; default the build's next patch),
# from the same files: a new product code and ProductVersion, to try an upgrade with.
package_msi_rebuilt() {
  local version=${2:-}
  [ -n "$version" ] || version=$(_package_next_patch "$(_package_windows_version)") || return 1
  _package_wixl "$1" "$version"
}

# The version the Windows build packages, from its CPack configuration.
_package_windows_version() {
  sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$WINDOWS_BUILD_DIR/CPackConfig.cmake"
}

# The patch version after major.minor.patch `version`.
_package_next_patch() {
  [[ $1 =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] || { _package_fail "'$1' is not major.minor.patch"; return 1; }
  echo "${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.$((BASH_REMATCH[3] + 1))"
}

# Builds dist/dailyfill-VERSION-x64.msi with wixl from the files the Windows build installs
# (stripped, as in the zip) and checks its tables; prints its path. wixl ignores attributes it does
# not know, naming them on stderr: any output of it fails the build.
_package_wixl() {
  local dist=$1 version=$2 work next msi status=0
  next=$(_package_next_patch "$version") || return 1
  work=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-wixl-XXXXXX") || return 1
  msi=$work/dailyfill-$version-x64.msi
  if ! cmake --install "$WINDOWS_BUILD_DIR" --prefix "$work/files" --strip >"$work/install.log" 2>&1; then
    tail -n 20 "$work/install.log" >&2
    _package_fail "cmake --install of $WINDOWS_BUILD_DIR failed" || status=1
  # wixl finds a File's Source in the folder it runs in.
  elif ! (cd "$work/files" && wixl --arch x64 -D Version="$version" -D NextVersion="$next" -o "$msi" \
    "$_package_root/deploy/dailyfill.wxs") >"$work/wixl.log" 2>&1 || [ -s "$work/wixl.log" ]; then
    cat "$work/wixl.log" >&2
    _package_fail "wixl failed on deploy/dailyfill.wxs, or ignored some of it" || status=1
  else
    package_check_msi_tables "$msi" "$work/files" "$version" "$next" &&
      mkdir -p "$dist" && mv "$msi" "$dist/" || status=1
  fi
  rm -rf "$work"
  [ "$status" -eq 0 ] && echo "$dist/$(basename "$msi")"
}

# The rows of `table` in `msi` as msiinfo exports them (tab-separated, without its three header
# lines), sorted.
_package_msi_rows() {
  msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r' | LC_ALL=C sort
}

# The actions of the sequence table `table` in `msi`, in the order they run, with their conditions.
_package_msi_actions() {
  msiinfo export "$1" "$2" | tail -n +4 | tr -d '\r' | sort -t $'\t' -k 3,3n | cut -f 1,2
}

# Fails naming what differs between a table's rows (or another list) and those meant.
_package_msi_expect() {
  local msi=$1 what=$2 expected=$3 actual=$4
  [ "$actual" = "$expected" ] ||
    _package_fail "$(basename "$msi"): $what differs from what deploy/dailyfill.wxs means:"$'\n'"$(diff <(echo "$expected") <(echo "$actual"))"
}

# Reads the tables of `msi` back with msiinfo and checks them against what deploy/dailyfill.wxs
# means, for the product version `version` (the next patch being `next`): the upgrade's and the
# downgrade's rows and the condition that refuses the downgrade, the order of the actions (the old
# version removed before the new one is installed, no custom action), the File table against the
# files in `files` (names and sizes), every component 64-bit in [ProgramFiles64Folder]dailyfill,
# and no row in any table that would make the installer touch anything else (registry, other
# files or folders, services, shortcuts, scripts).
package_check_msi_tables() {
  local msi=$1 files=$2 version=$3 next=$4 status=0 tab=$'\t'
  local upgrade_code='{3A69155B-2232-418B-A005-C826647F202A}'
  _package_msi_expect "$msi" "the Upgrade table" \
    "$upgrade_code${tab}0.0.0${tab}$next${tab}${tab}256${tab}${tab}OLDER_VERSION_FOUND
$upgrade_code${tab}$next${tab}${tab}${tab}258${tab}${tab}NEWER_VERSION_FOUND" \
    "$(_package_msi_rows "$msi" Upgrade)" || status=1
  _package_msi_expect "$msi" "the LaunchCondition table" \
    "Installed OR NOT NEWER_VERSION_FOUND${tab}A newer version of dailyfill is installed than this one ([ProductVersion]). To go back to this version, remove the installed one first (msiexec /x); the working folders stay." \
    "$(_package_msi_rows "$msi" LaunchCondition)" || status=1
  _package_msi_expect "$msi" "the InstallExecuteSequence" "$(printf '%s\t\n' FindRelatedProducts LaunchConditions \
    ValidateProductID CostInitialize FileCost CostFinalize MigrateFeatureStates InstallValidate RemoveExistingProducts \
    InstallInitialize ProcessComponents UnpublishFeatures RemoveFiles InstallFiles RegisterUser RegisterProduct \
    PublishFeatures PublishProduct InstallFinalize)" "$(_package_msi_actions "$msi" InstallExecuteSequence)" || status=1
  _package_msi_expect "$msi" "the InstallUISequence" "$(printf '%s\t\n' FindRelatedProducts LaunchConditions \
    ValidateProductID CostInitialize FileCost CostFinalize MigrateFeatureStates ExecuteAction)" \
    "$(_package_msi_actions "$msi" InstallUISequence)" || status=1

  # File: name, component, size, version (none: wixl writes no version of a file, not even the
  # program's), attributes (vital); one component per file, its key.
  local file expected_files="" expected_components=""
  for file in $(cd "$files" && ls); do
    local component
    case "$file" in
      dailyfill.exe) component=Program ;;
      dailyfill.ini) component=SampleSettings ;;
      dailyfill-task.xml) component=Task ;;
      dailyfill-alerts.yml) component=AlertRules ;;
      README.md) component=Readme ;;
      *) component="(none: $file is installed by CMake but not in deploy/dailyfill.wxs)" ;;
    esac
    expected_files+="$file$tab$component$tab$(stat -c %s "$files/$file")${tab}${tab}512"$'\n'
    expected_components+="$component${tab}INSTALLDIR${tab}256"$'\n'
  done
  _package_msi_expect "$msi" "the File table" "$(echo -n "$expected_files" | LC_ALL=C sort)" \
    "$(_package_msi_rows "$msi" File | awk -F '\t' -v OFS='\t' '{print $3, $2, $4, $5, $7}' | LC_ALL=C sort)" || status=1
  _package_msi_expect "$msi" "the Component table" "$(echo -n "$expected_components" | LC_ALL=C sort)" \
    "$(_package_msi_rows "$msi" Component | awk -F '\t' -v OFS='\t' '{print $1, $3, $4}' | LC_ALL=C sort)" || status=1
  _package_msi_expect "$msi" "the Directory table" "INSTALLDIR${tab}ProgramFiles64Folder${tab}dailyfill
ProgramFiles64Folder${tab}TARGETDIR${tab}.
TARGETDIR${tab}${tab}SourceDir" "$(_package_msi_rows "$msi" Directory)" || status=1

  local properties property
  properties=$(_package_msi_rows "$msi" Property)
  for property in "ProductVersion$tab$version" "UpgradeCode$tab$upgrade_code" "ALLUSERS${tab}1" \
    "SecureCustomProperties${tab}OLDER_VERSION_FOUND;NEWER_VERSION_FOUND"; do
    echo "$properties" | grep -qxF "$property" ||
      _package_fail "$(basename "$msi"): the Property table lacks ${property/$tab/=}" || status=1
  done
  local template
  template=$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')
  [ "$template" = "x64;1033" ] || _package_fail "$(basename "$msi"): its platform and language are '$template', not x64;1033" ||
    status=1

  # Any other table holds no row (MsiFileHash holds the unversioned files' hashes).
  local table
  for table in $(msiinfo tables "$msi"); do
    case "$table" in
      _* | Property | Feature | FeatureComponents | Media | Upgrade | LaunchCondition | Directory | Component | File | MsiFileHash | \
        InstallExecuteSequence | InstallUISequence | AdminExecuteSequence | AdminUISequence | AdvtExecuteSequence) ;;
      *) [ -z "$(_package_msi_rows "$msi" "$table")" ] ||
        _package_fail "$(basename "$msi"): the $table table has rows: $(_package_msi_rows "$msi" "$table" | paste -sd ';')" ||
        status=1 ;;
    esac
  done
  return "$status"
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
  grep -qx 'ExecStart=/usr/bin/dailyfill --config /etc/dailyfill/dailyfill.ini --if-due-at-boot' "$unpacked/usr/lib/systemd/system/dailyfill.service" ||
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
