#!/usr/bin/env bash
# Builds Morvane's Windows Installer packages with msitools' wixl.
#
#   scripts/build-msi.sh [--arch win64|win32] [--settings FILE --template FILE]
#                        [--out DIR] [--version X.Y.Z] [--admin PATH]
#
# For each architecture (both unless --arch names one) it builds morvane.exe
# and morvane-admin.exe through the CMake preset of that name (build-win64/,
# build-win32/; a build folder that exists keeps its configuration, such as
# its scrambling key), installs them as the .zip holds them, and packs
# DIR/morvane-VERSION-ARCH.msi (DIR: the build folder).
#
# --settings and --template give a site's package: they replace the samples,
# the settings file as morvane.ini and the template under its own name, which
# the settings file's skript must name. First `morvane-admin check` runs on
# exactly the folder the package installs, and any finding stops the build.
# The check runs a Linux morvane-admin (--admin, or one built here from this
# source in build-msi-admin/) that must have the Windows build's key.
#
# --version sets the package's version (default: the build's). A newer package
# replaces an older or equal one, so a rebuilt site package of the same
# version replaces the one before it too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  sed -n '4,5p' "$0" | sed 's/^# *//' >&2
  exit 2
}
fail() {
  echo "build-msi.sh: $*" >&2
  exit 1
}

arches=(win64 win32)
settings='' template='' out='' version='' admin=''
while (($#)); do
  case $1 in
    --arch) [[ ${2:-} == win64 || ${2:-} == win32 ]] || usage; arches=("$2"); shift 2 ;;
    --settings) [[ -n ${2:-} ]] || usage; settings=$(realpath -m "$2"); shift 2 ;;
    --template) [[ -n ${2:-} ]] || usage; template=$(realpath -m "$2"); shift 2 ;;
    --out) [[ -n ${2:-} ]] || usage; out=$(realpath -m "$2"); shift 2 ;;
    --version) [[ -n ${2:-} ]] || usage; version=$2; shift 2 ;;
    --admin) [[ -n ${2:-} ]] || usage; admin=$(realpath -m "$2"); shift 2 ;;
    *) usage ;;
  esac
done
[[ -n $settings && -n $template || -z $settings && -z $template ]] || fail "--settings and --template go together"
for file in ${settings:+"$settings"} ${template:+"$template"}; do
  [[ -f $file ]] || fail "$file: no such file"
done
# Windows Installer compares the first three fields: 0-255, 0-255, 0-65535.
if [[ -n $version ]] && ! [[ $version =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,5})$ &&
  $((10#${BASH_REMATCH[1]})) -le 255 && $((10#${BASH_REMATCH[2]})) -le 255 && $((10#${BASH_REMATCH[3]})) -le 65535 ]]; then
  fail "--version wants three numbers, at most 255.255.65535, not '$version'"
fi
cd "$root"
if ! command -v wixl >/dev/null || ! command -v msibuild >/dev/null; then
  fail "wixl and msitools are missing: MORVANE_WINDOWS=1 bash scripts/install-deps.sh installs them"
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

# check_deployment FOLDER KEY: morvane-admin check on the folder's morvane.ini
# with a Linux tool of the same key.
check_deployment() {
  local folder=$1 key=$2 tool_key
  if [[ -z $admin ]]; then
    if ! cmake -S . -B build-msi-admin -DMORVANE_SCRAMBLE_KEY="$key" -DMORVANE_BUILD_APP=OFF \
      -DMORVANE_BUILD_TESTS=OFF >"$work/admin.log" 2>&1 ||
      ! cmake --build build-msi-admin -j2 --target morvane_admin >>"$work/admin.log" 2>&1; then
      cat "$work/admin.log" >&2
      fail "could not build morvane-admin for the check"
    fi
    admin=$root/build-msi-admin/tools/morvane-admin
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
  cmake --build "$build" -j2 --target morvane morvane_admin >"$work/build.log" 2>&1 ||
    { cat "$work/build.log" >&2; fail "the $name build failed"; }

  # What the .zip holds, stripped as CPack strips it, in files/; wixl takes
  # sources relative to its working folder only.
  stage=$work/$name
  files=$stage/files
  cmake --install "$build" --prefix "$files" --strip >/dev/null
  cp app/res/morvane.ico "$stage/"
  template_name=logon.tpl
  if [[ -n $settings ]]; then
    template_name=${template##*/}
    case ${template_name,,} in
      morvane.exe | morvane-admin.exe | morvane.ini | readme.md) fail "the template can't be named $template_name" ;;
    esac
    rm "$files/morvane.ini" "$files/logon.tpl"
    cp "$settings" "$files/morvane.ini"
    cp "$template" "$files/$template_name"
    check_deployment "$files" "$(scrambling_key "$build")"
  fi

  package_version=${version:-$(cpack_value "$build" CPACK_PACKAGE_VERSION)}
  msi=$(realpath -m "${out:-$build}/morvane-$package_version-$name.msi")
  mkdir -p "$(dirname "$msi")"
  (cd "$stage" && wixl -a "$arch" -D Arch="$arch" -D Version="$package_version" \
    -D Manufacturer="$(cpack_value "$OLDPWD/$build" CPACK_PACKAGE_VENDOR)" \
    -D Exe=files/morvane.exe -D AdminExe=files/morvane-admin.exe -D Readme=files/README.md \
    -D Settings=files/morvane.ini -D Template="files/$template_name" -D TemplateName="$template_name" \
    -D Icon=morvane.ico -o "$msi" "$OLDPWD/packaging/windows/morvane.wxs")
  # An installed package of the same version is replaced, not kept beside it
  # (msidbUpgradeAttributesVersionMaxInclusive, 512).
  msiinfo export "$msi" Upgrade |
    awk 'BEGIN { FS = OFS = "\t" } NR > 3 && $7 ~ /^OLDERFOUND\r?$/ && int($5 / 512) % 2 == 0 { $5 += 512 } { print }' >"$work/Upgrade.idt"
  msibuild "$msi" -i "$work/Upgrade.idt"
  echo "$msi: $(stat -c %s "$msi") bytes"
done
