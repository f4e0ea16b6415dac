#!/usr/bin/env bash
# A site's package under Wine, as an administrator's rollout meets it:
#
#   round_trip.sh ADMIN
#
# ADMIN is a Linux morvane-admin with the key of build-win64/. Builds three
# 64-bit site packages with scripts/build-msi.sh (the build's version, the
# next, and the next again with other settings), then in the Wine prefix
# build-win64/wine-prefix-msi, on an Xvfb of its own:
#   1. msiexec /i installs the first: its files in Program Files\Morvane and
#      the Start-menu shortcut "Morvane"; the installed morvane.exe runs the
#      success case (cmd runs the script, which writes the values to a marker;
#      exit code 0);
#   2. the settings file is edited on the machine and the README removed; a
#      repair (REINSTALL=ALL) restores the README without
#      forcing the copy of every file (its log's REINSTALLMODE);
#   3. the second package
#      upgrades: one installation, of the second version, with its own files,
#      and morvane.exe runs with the new settings;
#      (the edited settings file and template replaced by its own);
#   4. the package rebuilt with other settings, of the same version, replaces it;
#   5. the first package, now older, refuses to install;
#   6. msiexec /x removes everything the packages installed;
#   7. installed into C:\Morvane, the uninstall entry names that folder;
#   8. the protected mode's packages (build-msi.sh --protected): no password
#      in the package or the installer's cache, the service installed and
#      started from its program path in quotes, the site's settings written
#      into the placeholder and protected with morvane-admin, the launcher
#      answered through the service; repair and upgrade keep the settings,
#      the quotes and the service running; uninstall removes the service and
#      leaves the settings file.
# Every msiexec run writes a verbose log (/l*v), shown when a step fails.
set -euo pipefail
cd "$(dirname "$0")/../../.."
[[ $# == 1 && -x $1 ]] || { echo "usage: round_trip.sh ADMIN (a Linux morvane-admin)" >&2; exit 2; }
admin=$(realpath "$1")
# shellcheck source=../../../scripts/lib/xvfb.sh
. scripts/lib/xvfb.sh
# shellcheck source=../../../scripts/lib/wine.sh
. scripts/lib/wine.sh

fail_showing_log() {
  echo "round_trip.sh: $*" >&2
  if [[ -f ${work:-}/last.log ]]; then
    echo "round_trip.sh: the end of the last msiexec log:" >&2
    log | tail -n 40 >&2
  fi
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/morvane-msi.XXXXXX")
wine_use_prefix "$PWD/build-win64/wine-prefix-msi"
unset WAYLAND_DISPLAY
# Wine's ANSI code page follows the locale: the C locale gives Windows-1252.
export LC_ALL=C.UTF-8
server_started=
cleanup() {
  if [[ -n $server_started ]]; then wine_stop; fi
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT

# ---- Site packages: the build's version, then the next with another site,
# then that version rebuilt with a third site.
user=$(id -un)
password=geheim42
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-win64/CPackConfig.cmake)
next=${version%.*}.$((${version##*.} + 1))
for step in first second third; do
  mkdir "$work/$step"
  case $step in
    first) site=vpn.example.com ;;
    second) site=vpn2.example.com ;;
    third) site=vpn3.example.com ;;
  esac
  sed "s/^FWsite=.*/FWsite=$site/" examples/windows/morvane.ini >"$work/$step/morvane.ini"
  printf '%s\n' "$password" | "$admin" set-password "$work/$step/morvane.ini" "$user"
  # The script copies itself, with what it was given on its data lines
  # (which line 1 jumps over, as check wants), to a marker in the temp folder.
  printf '@goto marker\r\n%%0:s\r\nrem copied as it is: 100%%\r\n%%1:s|%%0:s\r\n:marker\r\n%s\r\nexit\r\n' \
    '@copy "%~f0" "%TEMP%\marker.txt" >nul' >"$work/$step/logon.tpl"
done
bash scripts/build-msi.sh --arch win64 --admin "$admin" --out "$work/first" \
  --settings "$work/first/morvane.ini" --template "$work/first/logon.tpl" >/dev/null
bash scripts/build-msi.sh --arch win64 --admin "$admin" --out "$work/second" --version "$next" \
  --settings "$work/second/morvane.ini" --template "$work/second/logon.tpl" >/dev/null
bash scripts/build-msi.sh --arch win64 --admin "$admin" --out "$work/third" --version "$next" \
  --settings "$work/third/morvane.ini" --template "$work/third/logon.tpl" >/dev/null
# Each named with its ProductCode's first digits.
first=$(echo "$work"/first/morvane-"$version"-win64-*.msi)
second=$(echo "$work"/second/morvane-"$next"-win64-*.msi)
third=$(echo "$work"/third/morvane-"$next"-win64-*.msi)
[[ -f $first && -f $second && -f $third && ${second##*/} != "${third##*/}" ]] ||
  fail_showing_log "the packages are not named morvane-VERSION-win64-CODE.msi, each its own"

# ---- The prefix, fresh when an earlier run left an installation behind.
start_xvfb "$work"
server_started=1
installed="$WINEPREFIX/drive_c/Program Files/Morvane"
[[ -e $installed ]] && rm -rf "$WINEPREFIX"
wine_make_prefix
wine_start_server
temp=$(winepath -u "$(wine cmd /c 'echo %TEMP%' </dev/null | tr -d '\r')")
programs="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
# Wine puts a per-machine package's shortcuts into the user's Start menu.
user_programs=$(winepath -u "$(wine cmd /c 'echo %APPDATA%' </dev/null | tr -d '\r')")/Microsoft/Windows/Start\ Menu/Programs
before=$(cd "$WINEPREFIX/drive_c" && find . | sort)

# msiexec ARGS...: msiexec's exit status, its verbose log in $work/last.log.
msiexec() {
  local status=0
  wine msiexec "$@" /qn /l*v "$(winepath -w "$work/last.log")" </dev/null >/dev/null 2>&1 || status=$?
  echo "$status"
}
# log: the last msiexec run's log, as text.
# (Wine writes it in ASCII, Windows in UTF-16: without the zero bytes either
# reads as its ASCII text.)
log() { tr -d '\0\r' <"$work/last.log"; }
# registered: the installed Morvane products' versions, one a line.
registered() {
  wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
    awk '/^HKEY/ { name = ""; version = "" }
         $1 == "DisplayName" { name = $3 } $1 == "DisplayVersion" { version = $3 }
         name == "Morvane" && version != "" { print version; name = "" }'
}
# holds PACKAGE.msi FOLDER: the installed folder holds exactly the package's files.
holds() {
  rm -rf "$work/expected"
  msiextract -C "$work/expected" "$1" >/dev/null
  diff -r "$work/expected/Morvane" "$installed" >/dev/null || fail_showing_log "Program Files\\Morvane is not what ${1##*/} holds"
  cmp -s "$installed/morvane.ini" "$2/morvane.ini" && cmp -s "$installed/logon.tpl" "$2/logon.tpl" ||
    fail_showing_log "the installed settings file or template is not the site's"
}
# success SITE: the installed launcher ends with 0 after cmd ran its script.
success() {
  rm -f "$temp/marker.txt" "$temp/logon.cmd"
  local status=0
  timeout 60 wine 'C:\Program Files\Morvane\morvane.exe' </dev/null >/dev/null 2>&1 || status=$?
  ((status == 0)) || fail_showing_log "the installed morvane.exe ended with $status"
  local expected _
  expected=$(printf '@goto marker\r\n%s\r\nrem copied as it is: 100%%\r\n%s|%s\r\n:marker\r\n%s\r\nexit\r\n' \
    "$1" "$user" "$password" '@copy "%~f0" "%TEMP%\marker.txt" >nul')
  for _ in $(seq 200); do
    [[ $(cat "$temp/marker.txt" 2>/dev/null) == "$expected" ]] && break
    sleep 0.1
  done
  [[ $(cat "$temp/marker.txt" 2>/dev/null) == "$expected" ]] ||
    fail_showing_log "the script's marker holds '$(cat "$temp/marker.txt" 2>/dev/null)', not '$expected'"
  rm -f "$temp/marker.txt" "$temp/logon.cmd"
}

# ---- 1. Install.
[[ $(msiexec /i "$(winepath -w "$first")") == 0 ]] || fail_showing_log "msiexec /i ${first##*/} failed"
holds "$first" "$work/first"
[[ -f $programs/Morvane.lnk || -f $user_programs/Morvane.lnk ]] || fail_showing_log "no shortcut Morvane in the Start menu"
[[ $(registered) == "$version" ]] || fail_showing_log "installed: '$(registered)', not $version"
# The uninstall entry: its publisher, where the files went, no Modify.
entry=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
  awk '/^HKEY/ { key = $0 } $1 == "DisplayName" && $3 == "Morvane" { print key }')
entry_value() { wine reg query "$entry" /v "$1" </dev/null 2>/dev/null | tr -d '\r' | awk -v name="$1" '$1 == name { $1 = $2 = ""; sub(/^ +/, ""); print }'; }
vendor=$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' build-win64/CPackConfig.cmake)
[[ $(entry_value Publisher) == "$vendor" ]] || fail_showing_log "the uninstall entry's Publisher is '$(entry_value Publisher)', not $vendor"
[[ $(entry_value InstallLocation) == 'C:\Program Files\Morvane\' ]] ||
  fail_showing_log "the uninstall entry's InstallLocation is '$(entry_value InstallLocation)'"
[[ $(entry_value NoModify) == 0x1 ]] || fail_showing_log "the uninstall entry offers Modify (NoModify '$(entry_value NoModify)')"
success vpn.example.com
echo "round_trip.sh: ${first##*/} installed, with its shortcut and its uninstall entry; the installed launcher ran the script"

# ---- 2. A repair restores what is missing and doesn't force the copy of
# the rest. On Windows the default mode (omus) keeps an unversioned file
# modified after it was installed, so an edit of the settings file or the
# template survives; Wine's installer replaces such a file on a repair
# whatever the mode, so here the log shows the mode (no "a", which would
# overwrite every file on Windows too) and the files are not compared.
# REINSTALL=ALL is what msiexec /f and "Repair" in Installed apps do; Wine's
# msiexec /f fails with this package and with its ProductCode.
printf '; edited on the machine\r\n' >>"$installed/morvane.ini"
cp "$installed/README.txt" "$work/README.txt"
rm "$installed/README.txt"
[[ $(msiexec /i "$(winepath -w "$first")" REINSTALL=ALL) == 0 ]] || fail_showing_log "the repair (REINSTALL=ALL) failed"
cmp -s "$installed/README.txt" "$work/README.txt" || fail_showing_log "the repair did not restore README.txt"
[[ $(log) != *'REINSTALLMODE = a'* ]] || fail_showing_log "the repair forced the copy of every file (REINSTALLMODE with a)"
[[ $(registered) == "$version" ]] || fail_showing_log "after the repair installed: '$(registered)', not $version"
echo "round_trip.sh: the repair restored the missing README without forcing the copy of edited files"

# ---- 3. Upgrade over a settings file and template edited on the machine:
# every file is copied (REINSTALLMODE=amus, set for upgrades only).
printf 'rem edited on the machine\r\n' >>"$installed/logon.tpl"
[[ $(msiexec /i "$(winepath -w "$second")") == 0 ]] || fail_showing_log "msiexec /i ${second##*/} failed"
[[ $(log) == *'REINSTALLMODE = amus'* ]] || fail_showing_log "the upgrade did not force the copy of every file (REINSTALLMODE=amus)"
[[ $(registered) == "$next" ]] || fail_showing_log "after the upgrade installed: '$(registered | tr '\n' ' ')', not $next alone"
holds "$second" "$work/second"
success vpn2.example.com
echo "round_trip.sh: ${second##*/} upgraded to one installation, the edited settings file and template replaced"

# ---- 4. The same version rebuilt with other settings.
[[ $(msiexec /i "$(winepath -w "$third")") == 0 ]] || fail_showing_log "msiexec /i of the rebuilt ${third##*/} failed"
[[ $(registered) == "$next" ]] || fail_showing_log "after the rebuilt package installed: '$(registered | tr '\n' ' ')', not $next alone"
holds "$third" "$work/third"
echo "round_trip.sh: ${third##*/} rebuilt with other settings replaced the installation of the same version"

# ---- 5. No downgrade.
status=$(msiexec /i "$(winepath -w "$first")")
((status != 0)) || fail_showing_log "the older ${first##*/} installed over ${third##*/}"
[[ $(registered) == "$next" ]] || fail_showing_log "the refused downgrade changed the installation: '$(registered)'"
holds "$third" "$work/third"
# Wine's exit status is msiexec's code modulo 256: 1603, a fatal error, gives 67.
echo "round_trip.sh: ${first##*/} refused over the newer version (exit status $status)"

# ---- 6. Uninstall.
[[ $(msiexec /x "$(winepath -w "$third")") == 0 ]] || fail_showing_log "msiexec /x ${third##*/} failed"
[[ -z $(registered) ]] || fail_showing_log "still installed after msiexec /x: $(registered)"
after=$(cd "$WINEPREFIX/drive_c" && find . | sort)
# The installer's own cache folder stays, as on Windows, but empty.
left=$(comm -13 <(echo "$before") <(echo "$after") | grep -vx './windows/Installer' || true)
[[ -z $left ]] || fail_showing_log "msiexec /x left behind: $left"
echo "round_trip.sh: msiexec /x left nothing behind"

# ---- 7. A folder of the administrator's choosing, recorded in the uninstall
# entry. (Its permissions are the package's MsiLockPermissionsEx row, which
# check-msi.sh checks; Wine keeps no Windows permissions on files.)
[[ $(msiexec /i "$(winepath -w "$third")" 'INSTALLDIR=C:\Morvane') == 0 ]] ||
  fail_showing_log "msiexec /i ${third##*/} INSTALLDIR=C:\\Morvane failed"
[[ -f $WINEPREFIX/drive_c/Morvane/morvane.exe && ! -e $installed ]] || fail_showing_log "INSTALLDIR=C:\\Morvane was not where it went"
entry=$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s </dev/null 2>/dev/null | tr -d '\r' |
  awk '/^HKEY/ { key = $0 } $1 == "DisplayName" && $3 == "Morvane" { print key }')
[[ $(entry_value InstallLocation) == 'C:\Morvane\' ]] || fail_showing_log "the uninstall entry's InstallLocation is '$(entry_value InstallLocation)'"
# Windows takes the folder from the installed components; Wine's uninstall
# resolves INSTALLDIR from the package again, so it is given here.
[[ $(msiexec /x "$(winepath -w "$third")" 'INSTALLDIR=C:\Morvane') == 0 && ! -e $WINEPREFIX/drive_c/Morvane ]] ||
  fail_showing_log "msiexec /x did not remove C:\\Morvane"
echo "round_trip.sh: installed into C:\\Morvane, recorded as its InstallLocation, and removed"

# ---- 8. The protected mode. The site's settings stay out of the package;
# the administrator writes them into the installed placeholder (as
# `type site.ini > ...\morvane.ini` would, keeping the placeholder's
# permissions) and runs morvane-admin protect.
for step in protected protected-next; do
  mkdir "$work/$step"
  [[ $step == protected ]] && step_version=$version || step_version=$next
  bash scripts/build-msi.sh --arch win64 --protected --admin "$admin" --out "$work/$step" --version "$step_version" \
    --settings "$work/first/morvane.ini" --template "$work/first/logon.tpl" >/dev/null
done
protected=$(echo "$work"/protected/morvane-"$version"-win64-*.msi)
protected_next=$(echo "$work"/protected-next/morvane-"$next"-win64-*.msi)
password_entry=$(grep -a "^$user=" "$work/first/morvane.ini" | tr -d '\r')
[[ -n $password_entry ]] || fail_showing_log "the site's settings hold no entry for $user"
# no_password FOLDER WHAT: nothing in FOLDER holds the site's [user] entry.
no_password() {
  ! grep -raqF "$password_entry" "$1" || fail_showing_log "$2 holds $user's scrambled password"
}
rm -rf "$work/expected"
msiextract -C "$work/expected" "$protected" >/dev/null
no_password "$work/expected" "${protected##*/}"
[[ -f $work/expected/Morvane/morvane-settings.exe ]] || fail_showing_log "${protected##*/} holds no morvane-settings.exe"
service_running() { wine net start </dev/null 2>/dev/null | tr -d '\r' | grep -qx '    Morvane settings'; }
service_registered() {
  wine reg query 'HKLM\System\CurrentControlSet\Services\morvane-settings' </dev/null >/dev/null 2>&1
}
# quoted_image_path WHEN: the service's registered program is its installed
# program in quotes (Program Files has a space).
quoted_image_path() {
  local got
  got=$(wine reg query 'HKLM\System\CurrentControlSet\Services\morvane-settings' /v ImagePath </dev/null 2>/dev/null |
    tr -d '\r' | awk '$1 == "ImagePath" { $1 = $2 = ""; sub(/^ +/, ""); print }')
  [[ $got == '"C:\Program Files\Morvane\morvane-settings.exe"' ]] ||
    fail_showing_log "$1 the service's ImagePath is '$got', not the installed program in quotes"
}
[[ $(msiexec /i "$(winepath -w "$protected")") == 0 ]] || fail_showing_log "msiexec /i ${protected##*/} failed"
{ service_registered && service_running; } || fail_showing_log "the protected package did not install and start morvane-settings"
quoted_image_path "after the install,"
! grep -aq '^\[user\]' "$installed/morvane.ini" || fail_showing_log "the protected package installed settings with users"
# The installer's cached copies (Windows keeps one while the product is
# installed, readable by users) hold no password either.
mkdir "$work/cache"
for cached in "$WINEPREFIX"/drive_c/windows/Installer/*.msi; do
  if [[ -f $cached ]]; then msiextract -C "$work/cache/${cached##*/}" "$cached" >/dev/null 2>&1 || true; fi
done
no_password "$work/cache" "the installer's cache"
no_password "$WINEPREFIX/drive_c/windows/Installer" "the installer's cache"
cat "$work/first/morvane.ini" >"$installed/morvane.ini"
wine 'C:\Program Files\Morvane\morvane-admin.exe' protect 'C:\Program Files\Morvane\morvane.ini' </dev/null \
  >"$work/protect.txt" 2>&1 || { cat "$work/protect.txt" >&2; fail_showing_log "morvane-admin protect failed"; }
success vpn.example.com
echo "round_trip.sh: ${protected##*/} holds no password, started its service from its quoted path, and the launcher ran the script"

[[ $(msiexec /i "$(winepath -w "$protected")" REINSTALL=ALL) == 0 ]] || fail_showing_log "the repair of ${protected##*/} failed"
cmp -s "$installed/morvane.ini" "$work/first/morvane.ini" || fail_showing_log "the repair replaced the site's protected settings"
service_running || fail_showing_log "morvane-settings is not running after the repair"
quoted_image_path "after the repair,"
[[ $(msiexec /i "$(winepath -w "$protected_next")") == 0 ]] || fail_showing_log "msiexec /i ${protected_next##*/} failed"
[[ $(registered) == "$next" ]] || fail_showing_log "after the protected upgrade installed: '$(registered | tr '\n' ' ')'"
cmp -s "$installed/morvane.ini" "$work/first/morvane.ini" || fail_showing_log "the upgrade replaced the site's protected settings"
service_running || fail_showing_log "morvane-settings is not running after the upgrade"
quoted_image_path "after the upgrade,"
success vpn.example.com
echo "round_trip.sh: repair and upgrade kept the protected settings, the quoted path and the running service"

[[ $(msiexec /x "$(winepath -w "$protected_next")") == 0 ]] || fail_showing_log "msiexec /x ${protected_next##*/} failed"
! service_registered || fail_showing_log "msiexec /x left the service morvane-settings registered"
left=$(cd "$installed" 2>/dev/null && find . -mindepth 1 | sort)
[[ $left == ./morvane.ini ]] || fail_showing_log "msiexec /x left '$left' in Program Files\\Morvane, not the settings file alone"
echo "round_trip.sh: msiexec /x removed the service and everything but the site's protected settings file"
