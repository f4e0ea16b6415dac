#!/usr/bin/env bash
# CI stage: the Windows Installer packages. Builds the sample package of each
# architecture with scripts/build-msi.sh from the Windows stages' folders
# (build-win64/, build-win32/: only the two programs are relinked, for a
# package whose version or publisher differs from the build's), which checks
# the tables and contents of every package it makes with
# tests/windows/msi/check-msi.sh; shows that check refusing a package whose
# components share a ComponentId; builds packages of another version and
# publisher, signed with a throw-away CA, and checks the signatures with
# osslsigncode and the packed programs' identity as Windows reads it; checks
# that a site's settings with a finding stop the build; builds a 32-bit
# protected package (--protected); then takes 64-bit
# site packages through install, the installed launcher's success case,
# repair, upgrade, a rebuild of the same version, refused downgrade,
# uninstall, an install into another folder and the protected packages under
# Wine (tests/windows/msi/round_trip.sh). The
# 32-bit package is built and checked, not run: 64-bit Wine can't. About 2 min
# on 2 cores after the Windows stages, most of it the round trip.
set -euo pipefail
cd "$(dirname "$0")/../.."

MORVANE_WINDOWS=1 bash scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The check of a site's settings runs the Linux morvane-admin of the test
# command's build, which has the Windows builds' key (both the default).
admin=build/admin/morvane-admin
cmake -S . -B build -DMORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j2 --target morvane_admin >/dev/null

bash scripts/build-msi.sh --out "$work"
for pair in win64:x64 win32:x86; do
  build=build-${pair%%:*}
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  msi=$(echo "$work/morvane-$version-${pair%%:*}"-*.msi)
  # Unsigned unless asked.
  if osslsigncode verify -in "$msi" >/dev/null 2>&1; then
    echo "38-msi: ${msi##*/} is signed without --sign" >&2
    exit 1
  fi
done

# ---- Identity and signing: a package of another version and publisher,
# signed with a throw-away CA's code-signing certificate, its password from
# the environment for one architecture and from a file for the other.
sign=$work/sign
mkdir "$sign"
(
  cd "$sign"
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=Morvane test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout code.key -out code.csr -subj "/CN=Beispiel & Co. GmbH" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >code.ext
  openssl x509 -req -in code.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out code.pem -days 2 -extfile code.ext \
    2>/dev/null
  printf 'wegwerf-%s' "$RANDOM" >password.txt
  openssl pkcs12 -export -in code.pem -inkey code.key -out code.p12 -passout file:password.txt
)
company='Beispiel & Co. GmbH'
MORVANE_SIGN_PASSWORD=$(cat "$sign/password.txt") bash scripts/build-msi.sh --arch win64 --out "$sign" \
  --version 0.1.7 --company "$company" --sign "$sign/code.p12" >/dev/null
bash scripts/build-msi.sh --arch win32 --out "$sign" --version 0.1.7 --publisher "$company" \
  --sign "$sign/code.p12" --sign-password-file "$sign/password.txt" >/dev/null
for pair in win64:x64 win32:x86; do
  msi=$(echo "$sign/morvane-0.1.7-${pair%%:*}"-*.msi)
  mkdir "$sign/${pair%%:*}"
  msiextract -C "$sign/${pair%%:*}" "$msi" >/dev/null
  # msiextract puts a 32-bit package's files under "Program Files".
  mapfile -t programs < <(find "$sign/${pair%%:*}" -name '*.exe')
  [[ ${#programs[@]} == 3 ]] || { echo "38-msi: ${msi##*/} holds ${#programs[@]} programs, not 3" >&2; exit 1; }
  for file in "$msi" "${programs[@]}"; do
    osslsigncode verify -CAfile "$sign/ca.pem" -in "$file" >"$sign/verify.txt" 2>&1 ||
      { cat "$sign/verify.txt" >&2; echo "38-msi: ${file##*/} of ${msi##*/} is not signed by the test CA" >&2; exit 1; }
  done
  echo "38-msi: ${msi##*/} and its programs are signed by the test CA"
done
# What Windows reads of the packed programs: the package's version and publisher.
export MORVANE_WINEPREFIX=$PWD/build-win64/wine-prefix
trap 'bash tests/windows/wine-run.sh --stop; rm -rf "$work"' EXIT
mapfile -t programs < <(find "$sign/win64" "$sign/win32" -name '*.exe')
timeout --signal=TERM 120 bash tests/windows/wine-run.sh build-win64/tests/windows/morvane_identity_test.exe \
  0.1.7 "$company" "${programs[@]}" >"$sign/identity.txt" 2>&1 ||
  { cat "$sign/identity.txt" >&2; echo "38-msi: the packed programs' identity is wrong" >&2; exit 1; }
echo "38-msi: the packed programs carry version 0.1.7 and the publisher $company"

# A settings file without its firewall site: the check's finding stops the build.
mkdir "$work/site"
sed '/^FWsite=/d' examples/windows/morvane.ini >"$work/site/morvane.ini"
if bash scripts/build-msi.sh --arch win64 --admin "$admin" --out "$work/site" \
  --settings "$work/site/morvane.ini" --template examples/windows/logon.tpl 2>"$work/site/check.txt"; then
  echo "38-msi: build-msi.sh built a package from settings with a finding" >&2
  exit 1
fi
grep -q "^$work/site/morvane.ini:[0-9]*: \[Options\] has no FWsite entry" "$work/site/check.txt" ||
  { cat "$work/site/check.txt" >&2; echo "38-msi: the finding was not shown" >&2; exit 1; }
[[ -z $(find "$work/site" -name '*.msi') ]] || { echo "38-msi: a package was left behind" >&2; exit 1; }
echo "38-msi: settings with a finding built no package"

# The protected mode's package, 32-bit here (the round trip installs the
# 64-bit one), whose tables build-msi.sh has checked: no settings inside.
bash scripts/build-msi.sh --arch win32 --protected --out "$work/protected" >/dev/null
msi=$(echo "$work"/protected/morvane-*-win32-*.msi)
msiextract -C "$work/protected/files" "$msi" >/dev/null
settings_file=$(find "$work/protected/files" -name morvane.ini)
if [[ ! -f $settings_file ]] || grep -q '^\[' "$settings_file"; then
  echo "38-msi: the protected package's placeholder holds settings" >&2
  exit 1
fi
echo "38-msi: ${msi##*/} installs its service and a placeholder that holds no settings"

# The package check refuses two components of one ComponentId, as the
# protected package had them (the settings service given the connect
# helper's): Windows Installer would know them as one.
helper_id=$(msiinfo export "$msi" Component | awk -F'\t' '$1 == "ConnectHelper" { print $2 }')
msiinfo export "$msi" Component | awk -v id="$helper_id" 'BEGIN { FS = OFS = "\t" } NR > 3 && $1 == "SettingsService" { $2 = id } { print }' \
  >"$work/Component.idt"
mkdir "$work/duplicate"
duplicate=$work/duplicate/${msi##*/}
cp "$msi" "$duplicate"
msibuild "$duplicate" -i "$work/Component.idt"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' build-win32/CPackConfig.cmake)
vendor=$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' build-win32/CPackConfig.cmake)
if bash tests/windows/msi/check-msi.sh --protected x86 "$duplicate" "$version" "$vendor" "$settings_file" \
  examples/windows/logon.tpl >/dev/null 2>"$work/duplicate.txt"; then
  echo "38-msi: the package check passed two components of one ComponentId" >&2
  exit 1
fi
grep -qF "components share a ComponentId: $helper_id (" "$work/duplicate.txt" ||
  { cat "$work/duplicate.txt" >&2; echo "38-msi: the shared ComponentId was not named" >&2; exit 1; }
echo "38-msi: the package check refuses components that share a ComponentId"

timeout --signal=TERM 480 tests/windows/msi/round_trip.sh "$admin"
