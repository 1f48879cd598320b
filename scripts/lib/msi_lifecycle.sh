# The Windows installer's life under wine: install, the program's version from its installed
# folder, an upgrade to the same package rebuilt at a higher version, the older package refused as
# a downgrade, and removal, each msiexec's exit status checked exactly. Two working folders, one
# beside the program's folder (C:\dailyfill\work) and one inside it, as the zip's layout puts it
# (C:\Program Files\dailyfill\work), stay byte for byte throughout; after removal nothing of the
# product is left: no file, no key in the installer's or the uninstall registry, no cached package.
# Source this file with windows.sh (a fresh prefix started by windows_wine_start), then:
#   msi_lifecycle MSI UPGRADE-MSI
# UPGRADE-MSI is the same package rebuilt at a higher version (package_msi_rebuilt). Fails at the
# first step that does not do what it should.

_msi_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

_msi_fail() { echo "msi lifecycle: FAILED: $*" >&2; return 1; }
_msi_step() { echo "-- $*"; }

# A property of the package `msi` (ProductVersion, ProductCode, UpgradeCode).
_msi_property() {
  msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'
}

# A GUID as the installer's registry keys spell it: the first three groups' digits reversed, the
# rest's swapped in pairs.
_msi_packed_guid() {
  local a b c d e
  IFS=- read -r a b c d e <<<"$(echo "$1" | tr -d '{}')"
  echo "$(rev <<<"$a")$(rev <<<"$b")$(rev <<<"$c")$(sed 's/\(.\)\(.\)/\2\1/g' <<<"$d$e")"
}

# Runs `msiexec OPTION PACKAGE /qn` (no user interface) and prints its exit status. wine hands
# Linux only the low byte of a program's exit code (1603 arrives as 67): a batch file writes
# %errorlevel% to a file.
_msi_exec() {
  local option=$1 package=$2 batch=$_msi_work/run-msiexec.bat status=$_msi_work/status
  printf '@echo off\r\nmsiexec %s "%s" /qn\r\n>"%s" echo %%errorlevel%%\r\n' "$option" "$(winepath -w "$package")" \
    "$(winepath -w "$status")" >"$batch"
  rm -f "$status"
  wine cmd /c "$(winepath -w "$batch")" >"$_msi_work/cmd.log" 2>&1
  [ -s "$status" ] || { cat "$_msi_work/cmd.log" >&2; _msi_fail "the batch file running msiexec $option wrote no exit status"; return 1; }
  tr -d '\r ' <"$status"
}

# Runs `msiexec OPTION PACKAGE` for the step `what` and fails unless it exits with `expected`.
_msi_expect_exit() {
  local what=$1 expected=$2 option=$3 package=$4 actual
  actual=$(_msi_exec "$option" "$package") || return 1
  [ "$actual" = "$expected" ] || { _msi_fail "$what: msiexec $option exited with $actual, not $expected"; return 1; }
  echo "   msiexec $option $(basename "$package"): exit status $actual"
}

# A working folder as the operator makes it, with the files the job keeps there: the settings, the
# run log, the phase flag, the day record, the history of days, a log file and a metrics file.
# Only that their bytes stay matters, not what they say.
_msi_working_folder() {
  local folder=$1
  mkdir -p "$folder"
  { cat "$_msi_root/deploy/dailyfill.ini"; printf '[report]\r\nlog_file = dailyfill.log\r\nmetrics_file = dailyfill.prom\r\n'; } \
    >"$folder/dailyfill.ini"
  printf '15.12.2026 07:30:00 start\r\n15.12.2026 08:31:12 end\r\n' >"$folder/When.txt"
  printf '1\r\n' >"$folder/Flag.txt"
  printf 'a day record\n' >"$folder/dailyfill.day"
  printf 'a history of days\n' >"$folder/dailyfill.history"
  printf 'a log\r\n' >"$folder/dailyfill.log"
  printf 'dailyfill_day_exit_code 0\n' >"$folder/dailyfill.prom"
}

# Every file and folder under the working folders with its size and checksum.
_msi_working_folders_state() {
  (cd "$WINEPREFIX/drive_c" && find "dailyfill/work" "Program Files/dailyfill/work" -printf '%p %y %s\n' | LC_ALL=C sort &&
    find "dailyfill/work" "Program Files/dailyfill/work" -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum)
}

_msi_expect_working_folders() {
  [ "$(_msi_working_folders_state)" = "$_msi_working_state" ] ||
    _msi_fail "$1: the working folders changed:"$'\n'"$(diff <(echo "$_msi_working_state") <(_msi_working_folders_state))"
}

# Each GUID of `codes` as the registry may spell it: as it is and packed.
_msi_code_patterns() {
  local code
  for code in "$@"; do
    echo "$code"
    _msi_packed_guid "$code"
  done
}

# The lines of the installer's and the uninstall registry that hold one of `patterns` (a fixed
# string, whatever its case).
_msi_registry_traces() {
  local key
  for key in 'HKLM\Software\Classes\Installer' 'HKLM\Software\Microsoft\Windows\CurrentVersion\Installer' \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' \
    'HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall' 'HKCU\Software\Microsoft\Installer'; do
    wine reg query "$key" /s 2>/dev/null | tr -d '\r' | grep -iF -f <(printf '%s\n' "$@")
  done
}

# The file version of `file` (a Windows path) from its version resource, as Windows reads it
# (Scripting.FileSystemObject's GetFileVersion, through version.dll).
_msi_file_version() {
  local script=$_msi_work/file_version.vbs
  printf 'WScript.Echo CreateObject("Scripting.FileSystemObject").GetFileVersion(WScript.Arguments(0))\r\n' >"$script"
  wine cscript //nologo "$(winepath -w "$script")" "$1" 2>/dev/null | tr -d '\r'
}

# The installed program's files, their sizes and checksums.
_msi_program_state() {
  (cd "$WINEPREFIX/drive_c/Program Files/dailyfill" && find . -path ./work -prune -o -type f -print0 | LC_ALL=C sort -z |
    xargs -0 -r sha256sum)
}

_msi_install() {
  local msi=$1 version program='C:\Program Files\dailyfill\dailyfill.exe' answer file_version
  version=$(_msi_property "$msi" ProductVersion)
  _msi_step "install $(basename "$msi")"
  _msi_expect_exit "install" 0 /i "$msi" || return 1
  _msi_expect_working_folders "install" || return 1
  # Byte for byte: the task keeps its UTF-16 and byte-order mark on the way through the package.
  local file
  for file in dailyfill-task.xml dailyfill.ini; do
    cmp -s "$WINEPREFIX/drive_c/Program Files/dailyfill/$file" "$_msi_root/deploy/$file" ||
      { _msi_fail "the installed $file differs from deploy/$file"; return 1; }
  done
  answer=$(cd "$WINEPREFIX/drive_c/dailyfill/work" && wine "$program" --version 2>&1 | tr -d '\r' | head -n 1)
  [[ " $answer " == *" $version "* ]] ||
    { _msi_fail "the installed program answers --version with '$answer', the package is $version"; return 1; }
  file_version=$(_msi_file_version "$program")
  [ "$file_version" = "$version.0" ] ||
    { _msi_fail "the installed program's version resource says '$file_version', the package is $version"; return 1; }
  # What removal must take away is there to be seen.
  [ -n "$(_msi_registry_traces $(_msi_code_patterns "$(_msi_property "$msi" ProductCode)"))" ] ||
    { _msi_fail "the registry shows nothing of the installed product: the check after removal would see nothing either"; return 1; }
  [ -n "$(find "$WINEPREFIX/drive_c/windows/Installer" -mindepth 1 -iname '*.msi')" ] ||
    { _msi_fail "no cached package: the check after removal would see none either"; return 1; }
  echo "   $program answers '$answer', its version resource $file_version"
}

# The upgrade replaces the installed product: the old product code is gone from the registry, the
# new one is there at its version, and the program is the new package's.
_msi_upgrade() {
  local msi=$1 upgrade=$2 old_code new_code version shown traces
  old_code=$(_msi_property "$msi" ProductCode)
  new_code=$(_msi_property "$upgrade" ProductCode)
  version=$(_msi_property "$upgrade" ProductVersion)
  _msi_step "upgrade to $(basename "$upgrade")"
  _msi_expect_exit "upgrade" 0 /i "$upgrade" || return 1
  _msi_expect_working_folders "upgrade" || return 1
  traces=$(_msi_registry_traces $(_msi_code_patterns "$old_code"))
  [ -z "$traces" ] || { _msi_fail "the upgrade left the old product $old_code registered:"$'\n'"$traces"; return 1; }
  shown=$(wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$new_code" /v DisplayVersion 2>/dev/null |
    tr -d '\r' | awk '$1 == "DisplayVersion" { print $3 }')
  [ "$shown" = "$version" ] || { _msi_fail "after the upgrade the product shows version '$shown', not $version"; return 1; }
  [ -x "$WINEPREFIX/drive_c/Program Files/dailyfill/dailyfill.exe" ] || { _msi_fail "the upgrade left no program"; return 1; }
  echo "   $old_code replaced by $new_code, shown as $shown"
}

# The older package refuses to replace a newer one and leaves it as it is.
_msi_downgrade() {
  local msi=$1 upgrade=$2 program_before new_code
  new_code=$(_msi_property "$upgrade" ProductCode)
  program_before=$(_msi_program_state)
  _msi_step "downgrade to $(basename "$msi"), refused"
  # ERROR_INSTALL_FAILURE: the launch condition that refuses a downgrade is not met.
  _msi_expect_exit "downgrade" 1603 /i "$msi" || return 1
  _msi_expect_working_folders "downgrade" || return 1
  [ "$(_msi_program_state)" = "$program_before" ] || { _msi_fail "the refused downgrade changed the installed files"; return 1; }
  wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$new_code" >/dev/null 2>&1 ||
    { _msi_fail "after the refused downgrade $new_code is no longer installed"; return 1; }
  [ -z "$(_msi_registry_traces $(_msi_code_patterns "$(_msi_property "$msi" ProductCode)"))" ] ||
    { _msi_fail "the refused downgrade registered its product"; return 1; }
  echo "   $new_code still installed, its files unchanged"
}

# Removal deletes the program and leaves the working folders; nothing of the product stays.
_msi_remove() {
  local msi=$1 upgrade=$2 traces left patterns
  # The product codes, the upgrade code, the components' codes and the product's name.
  patterns=$(_msi_code_patterns "$(_msi_property "$msi" ProductCode)" "$(_msi_property "$upgrade" ProductCode)" \
    "$(_msi_property "$msi" UpgradeCode)" $(msiinfo export "$upgrade" Component | tail -n +4 | cut -f 2 | tr -d '\r'))
  patterns+=$'\n'dailyfill
  _msi_step "remove $(basename "$upgrade")"
  _msi_expect_exit "removal" 0 /x "$upgrade" || return 1
  _msi_expect_working_folders "removal" || return 1
  left=$(cd "$WINEPREFIX/drive_c/Program Files/dailyfill" && find . -mindepth 1 -path ./work -prune -o -print)
  [ -z "$left" ] || { _msi_fail "removal left in the program's folder: $(echo "$left" | paste -sd ' ')"; return 1; }
  left=$(cd "$WINEPREFIX/drive_c" && find . -path ./dailyfill/work -prune -o -path './Program Files/dailyfill/work' -prune -o \
    -type f -iname 'dailyfill*' -print)
  [ -z "$left" ] || { _msi_fail "removal left files of the program: $(echo "$left" | paste -sd ' ')"; return 1; }
  left=$(find "$WINEPREFIX/drive_c/windows/Installer" -mindepth 1 -iname '*.msi')
  [ -z "$left" ] || { _msi_fail "removal left the cached package: $left"; return 1; }
  traces=$(_msi_registry_traces $patterns)
  [ -z "$traces" ] || { _msi_fail "removal left in the registry:"$'\n'"$traces"; return 1; }
  echo "   left: the working folders, byte for byte; no file, registry key or cached package of the product"
}

msi_lifecycle() {
  local msi upgrade status=0
  msi=$(realpath "$1") && upgrade=$(realpath "$2") || return 1
  _msi_work=$(mktemp -d "${TMPDIR:-/tmp}/dailyfill-msi-XXXXXX") || return 1
  _msi_working_folder "$WINEPREFIX/drive_c/dailyfill/work"
  _msi_working_folder "$WINEPREFIX/drive_c/Program Files/dailyfill/work"
  _msi_working_state=$(_msi_working_folders_state)
  _msi_install "$msi" && _msi_upgrade "$msi" "$upgrade" && _msi_downgrade "$msi" "$upgrade" &&
    _msi_remove "$msi" "$upgrade" || status=1
  rm -rf "$_msi_work"
  return "$status"
}
