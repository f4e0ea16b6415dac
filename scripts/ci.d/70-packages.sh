#!/usr/bin/env bash
# Builds the packages and checks what they hold, then walks an administrator's
# first deployment with the packaged tool:
# - the .deb from the Linux build folder (build/, or $MORVANE_PACKAGE_BUILD);
# - a .zip for 64-bit and one for 32-bit Windows, from mingw-w64 builds of
#   its own (<linux build>-win64-packages, -win32-packages);
# and that each holds its reader's guides (scripts/lib/package-guides.sh),
# which a package missing one is shown to fail.
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh

linux_build=${MORVANE_PACKAGE_BUILD:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../lib/stage.sh
. scripts/lib/stage.sh
# shellcheck source=../lib/package-guides.sh
. scripts/lib/package-guides.sh

# has LISTING REGEX...: every regex matches some line of the listing.
has() {
  local listing=$1
  shift
  for entry; do
    grep -qE -- "$entry" <<<"$listing" || fail "package lacks ${entry}"
  done
}

# ---- Debian package
[[ -f $linux_build/CMakeCache.txt ]] || cmake -S . -B "$linux_build" >/dev/null
rm -f "$linux_build"/morvane_*.deb
(cd "$linux_build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$linux_build"/morvane_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack made no single .deb"
deb=${debs[0]}
listing=$(dpkg-deb -c "$deb")
version=$(dpkg-deb -f "$deb" Version)
has "$listing" \
  ' \./usr/bin/morvane-admin$' \
  ' \./usr/bin/morvane -> \.\./libexec/morvane/morvane$' \
  '^-rwxr-xr-x .* \./usr/libexec/morvane/morvane$' \
  ' \./usr/libexec/morvane/morvane-open\.so$' \
  ' \./usr/libexec/morvane/morvane\.ini -> /etc/morvane/morvane\.ini$' \
  ' \./usr/libexec/morvane/logon\.tpl -> /etc/morvane/logon\.tpl$' \
  ' \./usr/share/applications/morvane\.desktop$' \
  '^-rwxr-xr-x .* \./usr/libexec/morvane/morvane-run-script$' \
  '^-rwxr-xr-x root/root .* \./usr/libexec/morvane/morvane-connect$' \
  ' \./usr/share/doc/morvane/examples/linux/sudoers$' \
  ' \./usr/share/doc/morvane/examples/linux/sites$' \
  ' \./usr/share/applications/morvane-logon-script\.desktop$' \
  ' \./usr/share/mime/packages/morvane-logon-script\.xml$' \
  ' \./usr/share/doc/morvane/README\.md$' \
  ' \./usr/share/doc/morvane/docs/admin-linux\.md$' \
  ' \./usr/share/doc/morvane/docs/reference\.md$' \
  ' \./usr/share/doc/morvane/docs/security\.md$' \
  ' \./usr/share/doc/morvane/examples/windows/morvane\.ini$' \
  ' \./usr/share/doc/morvane/examples/windows/logon\.tpl$'
if [[ -d examples/linux ]]; then
  has "$listing" ' \./usr/share/doc/morvane/examples/linux/'
fi
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libgtk-3-0 xdg-utils libfile-mimeinfo-perl shared-mime-info desktop-file-utils 'xterm | x-terminal-emulator'; do
  grep -qF "$needed" <<<"$depends" || fail "the .deb does not depend on $needed"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/applications/morvane-logon-script.desktop |
  grep -qx 'Exec=/usr/libexec/morvane/morvane-run-script %f' || fail "the logon script's entry does not start the runner"
echo "70-packages: ${deb##*/}: $(grep -c . <<<"$listing") entries as expected"

# ---- The packaged tool on a first deployment: two users, check, render.
root=$work/root
dpkg-deb -x "$deb" "$root"
linux_guides_problems "$root/usr/share/doc/morvane" . || fail "the .deb does not hold the Linux administrator's guides"
echo "70-packages: ${deb##*/}: the README, admin-linux, reference and security guides in /usr/share/doc/morvane"
admin=$root/usr/bin/morvane-admin
deployment=$work/deployment
mkdir "$deployment"
cp "$root"/usr/share/doc/morvane/examples/windows/{morvane.ini,logon.tpl} "$deployment"/
"$admin" check "$deployment/morvane.ini" >/dev/null || fail "the packaged sample does not check clean"
printf 'first-secret\n' | "$admin" set-password "$deployment/morvane.ini" alice
printf 'second-secret\n' | "$admin" set-password "$deployment/morvane.ini" bob
"$admin" check "$deployment/morvane.ini" >/dev/null || fail "the deployment does not check clean after set-password"
rendered=$("$admin" render "$deployment/morvane.ini" bob)
grep -qx -- 'bob|\*\*\*\*\*\*\*\*\*\*\*\*\*'$'\r' <<<"$rendered" || fail "render does not mask bob's password"
"$admin" render --show-password "$deployment/morvane.ini" alice | grep -q 'first-secret' ||
  fail "render --show-password does not show alice's password"
cmp -s <(head -c "$(stat -c %s examples/windows/morvane.ini)" "$deployment/morvane.ini") examples/windows/morvane.ini ||
  fail "set-password changed the sample's existing bytes"
echo "70-packages: the packaged morvane-admin wrote, checked and rendered a two-user deployment"

# ---- The packaged launcher on that deployment writes exactly what render showed.
launcher_dir=$root/usr/libexec/morvane
if [[ -x $launcher_dir/morvane ]]; then
  # In place of the package's links to /etc/morvane, the deployment itself.
  rm -f "$launcher_dir"/morvane.ini "$launcher_dir"/logon.tpl
  cp "$deployment"/morvane.ini "$deployment"/logon.tpl "$launcher_dir"/
  printf 'third-secret\n' | "$admin" set-password "$launcher_dir/morvane.ini" "$(id -un)"
  mkdir "$work/temp"
  # The stand-in opener notes what it was asked to open.
  PATH=$PWD/scripts/lib/stand-in/opener:$PATH MORVANE_OPENER_LOG=$work/opened.txt temp=$work/temp \
    timeout 60 xvfb-run -a "$root/usr/bin/morvane" || fail "the packaged launcher did not end with exit code 0"
  [[ $(cat "$work/opened.txt" 2>/dev/null) == "1|$work/temp/logon.cmd|" ]] || fail "the launcher did not open its logon script"
  "$admin" render --show-password "$launcher_dir/morvane.ini" | cmp -s - "$work/temp/logon.cmd" ||
    fail "the launcher's logon script differs from what render shows"
  echo "70-packages: the packaged launcher wrote the script render showed and opened it"
fi

# ---- Windows archives
# The Windows stages' build folders (build-win64/32) hold their tests and
# Wine prefixes, so the archives get builds of their own: the launcher, the
# admin tool, the connect helper and the guides only, packed without
# building "all".
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null || ! command -v i686-w64-mingw32-g++-posix >/dev/null; then
  echo "70-packages: mingw-w64 is not installed (the Windows stages install it): no .zip built"
  exit 0
fi
for name in win64 win32; do
  dir=${linux_build}-${name}-packages
  cmake --preset "$name" -B "$dir" -DMORVANE_BUILD_TESTS=OFF -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
  cmake --build "$dir" -j"$(nproc)" --target morvane morvane_admin morvane_connect morvane_guides >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "the $name build failed"; }
  rm -f "$dir"/morvane-*.zip
  (cd "$dir" && cpack -G ZIP >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack -G ZIP failed in $dir"; }
  zip=$dir/morvane-${version}-${name}.zip
  [[ -f $zip ]] || fail "cpack made no ${zip##*/}"
  top=$(basename "$zip" .zip)
  listing=$(unzip -Z1 "$zip")
  has "$listing" "^$top/morvane\.exe$" "^$top/morvane-admin\.exe$" "^$top/morvane-connect\.exe$" "^$top/morvane\.ini$" \
    "^$top/logon\.tpl$" "^$top/README\.txt$" "^$top/reference\.txt$" "^$top/security\.txt$"
  (($(grep -c . <<<"$listing") == 8)) || fail "${zip##*/} holds more than it should: $listing"
  unzip -p "$zip" "$top/morvane.ini" | cmp -s - examples/windows/morvane.ini || fail "${zip##*/}: morvane.ini differs"
  unzip -p "$zip" "$top/logon.tpl" | cmp -s - examples/windows/logon.tpl || fail "${zip##*/}: logon.tpl differs"
  rm -rf "$work/unzipped"
  unzip -q "$zip" -d "$work/unzipped"
  windows_guides_problems "$work/unzipped/$top" . || fail "${zip##*/} does not hold the Windows administrator's guides"
  # The check itself, on the archive without one of its guides.
  rm "$work/unzipped/$top/reference.txt"
  ! windows_guides_problems "$work/unzipped/$top" . >/dev/null || fail "the guides' check passes an archive without reference.txt"
  echo "70-packages: ${zip##*/}: $(grep -c . <<<"$listing") entries as expected"
done
