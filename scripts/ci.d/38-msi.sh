#!/usr/bin/env bash
# CI stage: the Windows Installer packages. Builds the sample package of each
# architecture with scripts/build-msi.sh from the Windows stages' folders
# (build-win64/, build-win32/: nothing is rebuilt after them) and checks its
# tables and contents with msitools; checks that a site's settings with a
# finding stop the build; then takes 64-bit site packages through install,
# the installed launcher's success case, upgrade, a rebuild of the same
# version, refused downgrade and uninstall under Wine
# (tests/windows/msi/round_trip.sh). The 32-bit package is built and checked,
# not run: 64-bit Wine can't. About 1.5 min, a third of it making the prefix.
set -euo pipefail
cd "$(dirname "$0")/../.."

MORVANE_WINDOWS=1 bash scripts/install-deps.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The check of a site's settings runs the Linux morvane-admin of the test
# command's build, which has the Windows builds' key (both the default).
admin=build/tools/morvane-admin
cmake -S . -B build -DMORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build -j2 --target morvane_admin >/dev/null

bash scripts/build-msi.sh --out "$work"
for pair in win64:x64 win32:x86; do
  build=build-${pair%%:*}
  version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  vendor=$(sed -n 's/^set(CPACK_PACKAGE_VENDOR "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
  bash tests/windows/msi/check-msi.sh "${pair#*:}" "$work/morvane-$version-${pair%%:*}.msi" "$version" "$vendor" \
    examples/windows/morvane.ini examples/windows/logon.tpl
done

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

timeout --signal=TERM 480 tests/windows/msi/round_trip.sh "$admin"
