#!/usr/bin/env bash
# Builds Morvane's Windows Installer packages with msitools' wixl.
#
#   scripts/build-msi.sh [--arch win64|win32] [--settings FILE --template FILE]
#                        [--out DIR] [--version X.Y.Z] [--admin PATH] [--company NAME]
#                        [--sign CERT.p12 [--sign-password-file FILE] [--timestamp URL]] [--protected]
#
# For each architecture (both unless --arch names one) it builds morvane.exe,
# morvane-admin.exe and morvane-connect.exe through the CMake preset of that name (build-win64/,
# build-win32/; a build folder that exists keeps its configuration, such as
# its scrambling key), installs them as the .zip holds them, and packs
# DIR/morvane-VERSION-ARCH-CODE.msi (DIR: the build folder), where CODE is the
# first eight digits of the package's ProductCode, new for every package: a
# rebuilt package never takes the file name, and so the place on a share, of
# one that machines installed and repair from.
#
# --settings and --template give a site's package: they replace the samples,
# the settings file as morvane.ini and the template under its own name, which
# the settings file's skript must name. First `morvane-admin check` runs on
# exactly the folder the package installs, and any finding stops the build.
# The check runs a Linux morvane-admin (--admin, or one built here from this
# source in build-msi-admin/) that must have the Windows build's key.
#
# --version sets the package's version (default: the build's), which the
# programs' version information and the File table carry too. A newer package
# replaces an older or equal one, so a rebuilt site package of the same
# version replaces the one before it too.
#
# --company (or --publisher) names the publisher: the programs' CompanyName
# and LegalCopyright, the package's Manufacturer and the uninstall entry's
# Publisher (default: the build's vendor).
#
# --sign signs both programs with the code-signing certificate and key of a
# PKCS#12 file before they are packed, then the package (Authenticode, SHA-256,
# with osslsigncode). Its password comes from --sign-password-file or from
# the environment variable MORVANE_SIGN_PASSWORD, never from the command
# line; none is an empty password. --timestamp has each signature
# timestamped by that RFC 3161 server, so it stays valid after the
# certificate expires. Unsigned without --sign.
#
# --protected builds the protected mode's package: it adds the settings
# service morvane-settings (installed, started, stopped and removed with the
# package) and carries no settings: in morvane.ini's place a placeholder
# that only SYSTEM, Administrators and the service can read and that no
# installation replaces once it exists. The site's settings file (--settings,
# checked as above but not packed) is deployed into its place separately with
# `morvane-admin protect`, so the package, on a share or in the installer's
# cache, holds no password (docs/admin-windows.md).
#
# The build folders keep the version and publisher of the last package
# (MORVANE_FILE_VERSION, MORVANE_COMPANY); each run sets both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '4,6p' "$0" | sed 's/^# *//' >&2
  exit 2
}
fail() {
  echo "build-msi.sh: $*" >&2
  exit 1
}

arches=(win64 win32)
settings='' template='' out='' version='' admin='' company='' sign='' password_file='' timestamp='' protected=''
while (($#)); do
  case $1 in
    --arch) [[ ${2:-} == win64 || ${2:-} == win32 ]] || usage; arches=("$2"); shift 2 ;;
    --settings) [[ -n ${2:-} ]] || usage; settings=$(realpath -m "$2"); shift 2 ;;
    --template) [[ -n ${2:-} ]] || usage; template=$(realpath -m "$2"); shift 2 ;;
    --out) [[ -n ${2:-} ]] || usage; out=$(realpath -m "$2"); shift 2 ;;
    --version) [[ -n ${2:-} ]] || usage; version=$2; shift 2 ;;
    --admin) [[ -n ${2:-} ]] || usage; admin=$(realpath -m "$2"); shift 2 ;;
    --company | --publisher) [[ -n ${2:-} ]] || usage; company=$2; shift 2 ;;
    --sign) [[ -n ${2:-} ]] || usage; sign=$(realpath -m "$2"); shift 2 ;;
    --sign-password-file) [[ -n ${2:-} ]] || usage; password_file=$(realpath -m "$2"); shift 2 ;;
    --timestamp) [[ -n ${2:-} ]] || usage; timestamp=$2; shift 2 ;;
    --protected) protected=yes; shift ;;
    *) usage ;;
  esac
done
[[ -n $settings && -n $template || -z $settings && -z $template ]] || fail "--settings and --template go together"
[[ -n $sign || -z $password_file && -z $timestamp ]] || fail "--sign-password-file and --timestamp need --sign"
# wixl 0.101 takes no character outside ASCII in a -D value.
[[ $company =~ ^[\ -~]*$ && $company != *\"* ]] || fail "--company: printable ASCII without quotes, please (wixl takes no other)"
for file in ${settings:+"$settings"} ${template:+"$template"} ${sign:+"$sign"} ${password_file:+"$password_file"}; do
  [[ -f $file ]] || fail "$file: no such file"
done
# Windows Installer compares the first three fields: 0-255, 0-255, 0-65535.
if [[ -n $version ]] && ! [[ $version =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,5})$ &&
  $((10#${BASH_REMATCH[1]})) -le 255 && $((10#${BASH_REMATCH[2]})) -le 255 && $((10#${BASH_REMATCH[3]})) -le 65535 ]]; then
  fail "--version wants three numbers, at most 255.255.65535, not '$version'"
fi
cd "$root"
if ! command -v wixl >/dev/null || ! command -v msibuild >/dev/null || ! command -v osslsigncode >/dev/null; then
  fail "wixl, msitools or osslsigncode is missing: MORVANE_WINDOWS=1 bash scripts/install-deps.sh installs them"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# cpack_value BUILD NAME: a package setting of the build, as CPack has it.
cpack_value() {
  sed -n "s/^set($2 \"\(.*\)\")$/\1/p" "$1/CPackConfig.cmake"
}

# scrambling_key BUILD: the build's key as a number.
scrambling_key() {
  local key
  key=$(sed -n 's/^MORVANE_SCRAMBLE_KEY:[A-Z]*=//p' "$1/CMakeCache.txt")
  echo $((key))
}

install_folder_sddl='D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)'
# The protected settings file's, as core/trusted/protected_mode.h.in has it.
protected_file_sddl=$(sed -n 's/^inline constexpr wchar_t kProtectedFileSddl\[\] = L"\(.*\)";$/\1/p' \
  core/trusted/protected_mode.h.in)
[[ -n $protected_file_sddl ]] || fail "core/trusted/protected_mode.h.in holds no kProtectedFileSddl"

# sign FILE: signs FILE in place with --sign's certificate.
sign_file() {
  local options=(-pkcs12 "$sign" -h sha256 -n Morvane)
  [[ -z $timestamp ]] || options+=(-ts "$timestamp")
  # The password reaches osslsigncode as a file (a pipe for the environment's),
  # so it appears in no process's command line.
  if [[ -n $password_file ]]; then
    osslsigncode sign "${options[@]}" -readpass "$password_file" -in "$1" -out "$1.signed" >"$work/sign.log" 2>&1
  else
    osslsigncode sign "${options[@]}" -readpass <(printf '%s' "${MORVANE_SIGN_PASSWORD:-}") -in "$1" -out "$1.signed" \
      >"$work/sign.log" 2>&1
  fi || { cat "$work/sign.log" >&2; fail "could not sign ${1##*/}"; }
  mv "$1.signed" "$1"
}

# check_deployment FOLDER KEY: morvane-admin check on the folder's morvane.ini
# with a Linux tool of the same key.
check_deployment() {
  local folder=$1 key=$2 tool_key
  if [[ -z $admin ]]; then
    if ! cmake -S . -B build-msi-admin -DMORVANE_SCRAMBLE_KEY="$key" -DMORVANE_BUILD_LAUNCHER=OFF \
      -DMORVANE_BUILD_TESTS=OFF >"$work/admin.log" 2>&1 ||
      ! cmake --build build-msi-admin -j2 --target morvane_admin >>"$work/admin.log" 2>&1; then
      cat "$work/admin.log" >&2
      fail "could not build morvane-admin for the check"
    fi
    admin=$root/build-msi-admin/admin/morvane-admin
  fi
  tool_key=$("$admin" --version | sed -n 's/.*(scrambling key \(.*\))$/\1/p')
  [[ -n $tool_key ]] || fail "$admin does not tell its scrambling key"
  (((tool_key) == key)) ||
    fail "$admin has the scrambling key $tool_key, the Windows build $(printf '0x%02X' "$key"): the check would misread the passwords"
  if ! "$admin" check "$folder/morvane.ini" >"$work/check.txt" 2>&1; then
    # The findings name the staged copies; the administrator knows the originals.
    sed -e "s|$folder/morvane\.ini|$settings|g" -e "s|$folder/${template##*/}|$template|g" \
      -e "s|$folder/|<installation folder>/|g" "$work/check.txt" >&2
    fail "morvane-admin check has findings: no package built"
  fi
}

for name in "${arches[@]}"; do
  case $name in
    win64) build=build-win64 arch=x64 ;;
    win32) build=build-win32 arch=x86 ;;
  esac
  [[ -f $build/CMakeCache.txt ]] || cmake --preset "$name" >/dev/null
  package_version=${version:-$(cpack_value "$build" CPACK_PACKAGE_VERSION)}
  publisher=${company:-$(cpack_value "$build" CPACK_PACKAGE_VENDOR)}
  # The programs carry the package's version and publisher.
  cmake -S . -B "$build" -DMORVANE_FILE_VERSION="$package_version" -DMORVANE_COMPANY="$publisher" >"$work/build.log" 2>&1 &&
    cmake --build "$build" -j2 --target morvane morvane_admin morvane_connect morvane_guides ${protected:+morvane_settings} \
      >>"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "the $name build failed"; }

  # What the .zip holds, stripped as CPack strips it, in files/ (the guides
  # as the plain text Notepad shows: README.txt, reference.txt,
  # security.txt); wixl takes sources relative to its working folder only.
  stage=$work/$name
  files=$stage/files
  cmake --install "$build" --prefix "$files" --strip >/dev/null
  [[ -z $protected ]] || cmake --install "$build" --prefix "$files" --strip --component protected >/dev/null
  # Signed after stripping, which would drop the signature, and before packing.
  if [[ -n $sign ]]; then
    sign_file "$files/morvane.exe"
    sign_file "$files/morvane-admin.exe"
    sign_file "$files/morvane-connect.exe"
    [[ -z $protected ]] || sign_file "$files/morvane-settings.exe"
  fi
  cp launcher/res/morvane.ico "$stage/"
  template_name=logon.tpl
  if [[ -n $settings ]]; then
    template_name=${template##*/}
    case ${template_name,,} in
      morvane.exe | morvane-admin.exe | morvane-connect.exe | morvane.ini | readme.txt | reference.txt | security.txt)
        fail "the template can't be named $template_name" ;;
    esac
    rm "$files/morvane.ini" "$files/logon.tpl"
    cp "$settings" "$files/morvane.ini"
    cp "$template" "$files/$template_name"
    check_deployment "$files" "$(scrambling_key "$build")"
  fi
  if [[ -n $protected ]]; then
    printf '; The settings of this protected deployment are deployed separately:\r\n; see "Protect the settings" in README.txt.\r\n' \
      >"$files/morvane.ini"
  fi

  product_code=$(cat /proc/sys/kernel/random/uuid)
  msi=$(realpath -m "${out:-$build}/morvane-$package_version-$name-${product_code:0:8}.msi")
  mkdir -p "$(dirname "$msi")"
  (cd "$stage" && wixl -a "$arch" -D Arch="$arch" -D Version="$package_version" \
    -D Manufacturer="$publisher" -D ProductCode="$product_code" \
    -D Exe=files/morvane.exe -D AdminExe=files/morvane-admin.exe -D ConnectExe=files/morvane-connect.exe \
    -D Readme=files/README.txt -D Reference=files/reference.txt -D Security=files/security.txt \
    -D Settings=files/morvane.ini -D Template="files/$template_name" -D TemplateName="$template_name" \
    -D Icon=morvane.ico -D Protected="${protected:-no}" -D ServiceExe=files/morvane-settings.exe \
    -o "$msi" "$OLDPWD/packaging/windows/morvane.wxs")
  # An installed package of the same version is replaced, not kept beside it
  # (msidbUpgradeAttributesVersionMaxInclusive, 512).
  msiinfo export "$msi" Upgrade |
    awk 'BEGIN { FS = OFS = "\t" } NR > 3 && $7 ~ /^OLDERFOUND\r?$/ && int($5 / 512) % 2 == 0 { $5 += 512 } { print }' >"$work/Upgrade.idt"
  msibuild "$msi" -i "$work/Upgrade.idt"
  # wixl leaves the File table's Version empty: the programs' version (and
  # their language, German) lets Windows Installer compare them as the
  # versioned files they are.
  msiinfo export "$msi" File |
    awk -v version="$package_version.0" 'BEGIN { FS = OFS = "\t" }
      NR > 3 && $3 ~ /(^|\|)morvane(-admin|-connect|-settings)?\.exe$/ { $5 = version; $6 = 1031 } { print }' >"$work/File.idt"
  msibuild "$msi" -i "$work/File.idt"
  # The protected package's placeholder settings file: written over by the
  # administrator, so permanent (16), which keeps it through the removal of
  # the old product in an upgrade, and never overwritten (128).
  if [[ -n $protected ]]; then
    msiinfo export "$msi" Component |
      awk 'BEGIN { FS = OFS = "\t" } NR > 3 && $1 == "Settings" { $4 += 16 + 128 } { print }' >"$work/Component.idt"
    msibuild "$msi" -i "$work/Component.idt"
    # The service's recovery (Windows Installer 5.0; wixl knows neither
    # table): restarted 5 s, 10 s and 60 s after a failure (SC_ACTION_RESTART
    # is 1), the count reset after a day, set on install and repair (1 + 4);
    # a stop with an error counts as a failure too
    # (SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, 4, on). MsiConfigureServices
    # applies both, between InstallServices and StartServices.
    {
      printf 'MsiServiceConfigFailureActions\tName\tEvent\tResetPeriod\tRebootMessage\tCommand\tActions\tDelayActions\tComponent_\r\n'
      printf 's72\ts255\ti2\tI4\tL255\tL255\tS255\tS255\ts72\r\n'
      printf 'MsiServiceConfigFailureActions\tMsiServiceConfigFailureActions\r\n'
      printf 'SettingsServiceRestarts\tmorvane-settings\t5\t86400\t\t\t1[~]1[~]1\t5000[~]10000[~]60000\tSettingsService\r\n'
    } >"$work/MsiServiceConfigFailureActions.idt"
    {
      printf 'MsiServiceConfig\tName\tEvent\tConfigType\tArgument\tComponent_\r\n'
      printf 's72\ts255\ti2\ti4\tS0\ts72\r\n'
      printf 'MsiServiceConfig\tMsiServiceConfig\r\n'
      printf 'SettingsServiceErrorsRestart\tmorvane-settings\t5\t4\t1\tSettingsService\r\n'
    } >"$work/MsiServiceConfig.idt"
    { msiinfo export "$msi" InstallExecuteSequence; printf 'MsiConfigureServices\t\t5850\r\n'; } \
      >"$work/InstallExecuteSequence.idt"
    msibuild "$msi" -i "$work/MsiServiceConfigFailureActions.idt" -i "$work/MsiServiceConfig.idt" \
      -i "$work/InstallExecuteSequence.idt"
  fi
  # The installation folder's permissions wherever it is: those of Program
  # Files, not the parent's. A folder chosen elsewhere (INSTALLDIR=C:\Morvane)
  # would inherit "Authenticated Users: Modify" from C:\, and any user could
  # rewrite the template every user's launcher runs. Protected (P): nothing
  # inherited; administrators and SYSTEM full control, users read and
  # execute, for the folder and everything in it (OICI). SDDL names the
  # accounts by their well-known ids, so it holds on every language of Windows.
  {
    printf 'MsiLockPermissionsEx\tLockObject\tTable\tSDDL\tCondition\r\n'
    printf 's72\ts72\ts32\ts0\tS255\r\n'
    printf 'MsiLockPermissionsEx\tMsiLockPermissionsEx\r\n'
    printf 'InstallFolder\tINSTALLDIR\tCreateFolder\t%s\t\r\n' "$install_folder_sddl"
    [[ -z $protected ]] || printf 'SettingsFile\tmorvane.ini\tFile\t%s\t\r\n' "$protected_file_sddl"
  } >"$work/MsiLockPermissionsEx.idt"
  msibuild "$msi" -i "$work/MsiLockPermissionsEx.idt"
  # Last: any change to the package after signing would break the signature.
  [[ -z $sign ]] || sign_file "$msi"
  # A package Windows would reject, or whose components repair and upgrade
  # would lose track of, is no package.
  if ! bash tests/windows/msi/check-msi.sh ${protected:+--protected} "$arch" "$msi" "$package_version" "$publisher" \
    "$files/morvane.ini" "$files/$template_name" >"$work/check-msi.txt" 2>&1; then
    cat "$work/check-msi.txt" >&2
    rm -f "$msi"
    fail "the package's check failed: no package built"
  fi
  echo "$msi: $(stat -c %s "$msi") bytes"
done
