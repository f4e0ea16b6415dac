#!/usr/bin/env bash
# Checks a Morvane package's tables with msitools, and what it holds:
#
#   check-msi.sh [--protected] x64|x86 PACKAGE.msi VERSION MANUFACTURER SETTINGS TEMPLATE
#
# SETTINGS and TEMPLATE are the files the package must install as morvane.ini
# and under the template's own name. --protected: the protected mode's
# package (build-msi.sh --protected), with the settings service and, as
# SETTINGS, the placeholder. scripts/build-msi.sh runs it on every package it
# makes.
set -euo pipefail
protected=''
if [[ ${1:-} == --protected ]]; then protected=yes; shift; fi
[[ $# == 6 ]] || { sed -n 4p "$0" | sed 's/^# *//' >&2; exit 2; }
arch=$1 msi=$2 version=$3 manufacturer=$4 settings=$5 template=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../../scripts/lib/package-guides.sh
. "$here/../../../scripts/lib/package-guides.sh"
case $arch in
  x64) platform=x64 program_files=ProgramFiles64Folder component_bits=256 machine=x86_64 guid_base=5B0E2D71-9C3A-4E68-B1F4-7A29C0D364 ;;
  x86) platform=Intel program_files=ProgramFilesFolder component_bits=0 machine=i686 guid_base=5B0E2D71-9C3A-4E68-B1F4-7A29C0D386 ;;
  *) echo "check-msi.sh: x64 or x86, not $arch" >&2; exit 2 ;;
esac
upgrade_code='{467F2C0B-8613-41E7-A80D-4BDC0F554E10}'
template_name=${template##*/}

failed=0
bad() {
  echo "${msi##*/}: $*" >&2
  failed=1
}
# table NAME: the table's rows, tab-separated, without its three header lines.
table() { msiinfo export "$msi" "$1" | tr -d '\r' | tail -n +4; }
# expect WHAT GOT WANT
expect() { [[ $2 == "$3" ]] || bad "$1 is '$2', not '$3'"; }
# lookup NAME KEY: column 2 of the row whose column 1 is KEY.
lookup() { table "$1" | awk -F'\t' -v key="$2" '$1 == key { print $2 }'; }

expect "the summary's platform" "$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')" "$platform;1033"

# No REINSTALLMODE of its own: a repair keeps Windows' default (omus), which
# leaves an edited settings file or template alone.
for pair in ProductName=Morvane "ProductVersion=$version" "Manufacturer=$manufacturer" ALLUSERS=1 REINSTALLMODE= \
  ARPNOMODIFY=1; do
  expect "property ${pair%%=*}" "$(lookup Property "${pair%%=*}")" "${pair#*=}"
done
got=$(lookup Property UpgradeCode)
expect "the UpgradeCode" "${got^^}" "$upgrade_code"
# The file name carries the ProductCode's first eight digits.
got=$(lookup Property ProductCode)
got=${got,,}
name=${msi##*/}
expect "the file name's code" "${name##*-}" "${got:1:8}.msi"

# Program Files\Morvane of the package's architecture, and the Start menu.
expect "INSTALLDIR" "$(table Directory | awk -F'\t' '$1 == "INSTALLDIR" { print $2 "\\" $3 }')" "$program_files\\Morvane"
expect "ProgramMenuFolder's parent" "$(lookup Directory ProgramMenuFolder)" TARGETDIR

# The files, each the key path of a component of its own in INSTALLDIR, all
# in one feature: installed, upgraded and removed together. The programs are
# versioned files of the package's version; the rest are not.
programs=(morvane.exe morvane-admin.exe morvane-connect.exe ${protected:+morvane-settings.exe})
expect "the files" "$(table File | cut -f3 | sed 's/.*|//' | sort | tr '\n' ' ')" \
  "$(printf '%s\n' "${programs[@]}" morvane.ini "$template_name" README.txt reference.txt security.txt | sort | tr '\n' ' ')"
expect "the files' versions" "$(table File | awk -F'\t' '{ sub(/.*\|/, "", $3); print $3, $5, $6 }' | sort | tr '\n' ' ')" \
  "$({ for program in "${programs[@]}"; do echo "$program $version.0 1031"; done
    printf '%s\n' "morvane.ini  " "$template_name  " "README.txt  " "reference.txt  " "security.txt  "; } | sort |
    tr '\n' ' ')"
components=$(table Component)
# Windows Installer knows a component by its ComponentId alone: two
# components of one ID are one to it (ICE08), and repair and upgrade of the
# second's file are undefined.
duplicates=$(cut -f2 <<<"$components" | sort | uniq -d | tr '\n' ' ')
[[ -z $duplicates ]] || bad "components share a ComponentId: $duplicates($(awk -F'\t' -v ids=" $duplicates" \
  'index(ids, " " $2 " ") { printf "%s ", $1 }' <<<"$components"| sed 's/ $//'))"
# Each component keeps the ID machines installed it with, or repair and
# upgrade lose track of it: the settings file's differs between the modes
# (the protected one is permanent), the service's is its own.
expected_ids=(Launcher:01 Template:03 AdminTool:04 Readme:05 ConnectHelper:06 Reference:09 Security:0A)
if [[ -n $protected ]]; then expected_ids+=(Settings:07 SettingsService:08); else expected_ids+=(Settings:02); fi
expect "the components and their IDs" "$(cut -f1,2 <<<"$components" | tr '\t' : | sort | tr '\n' ' ')" \
  "$(for pair in "${expected_ids[@]}"; do echo "${pair%%:*}:{$guid_base${pair#*:}}"; done | sort | tr '\n' ' ')"
# Through "|": read would merge the empty Condition's two tabs into one.
while IFS='|' read -r component _ directory attributes _ key_path; do
  expect "$component's folder" "$directory" INSTALLDIR
  # The protected settings file is permanent (16) and never overwritten (128).
  [[ -n $protected && $component == Settings ]] && want=$((component_bits + 16 + 128)) || want=$component_bits
  expect "$component's attributes" "$attributes" "$want"
  expect "$component's key path" "$(table File | awk -F'\t' -v file="$key_path" '$1 == file { print $2 }')" "$component"
done < <(tr '\t' '|' <<<"$components")
features=$(table Feature | cut -f1)
expect "the features" "$features" Morvane
expect "the feature's components" "$(table FeatureComponents | awk -F'\t' '$1 == "Morvane"' | grep -c .)" \
  "$(grep -c . <<<"$components")"

# The installation folder's permissions wherever an administrator puts it:
# protected, administrators and SYSTEM full control, users read and execute.
expect "the folder's CreateFolder row" "$(table CreateFolder | tr '\t' ' ')" "INSTALLDIR Launcher"
permissions="InstallFolder INSTALLDIR CreateFolder D:PAI(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU) "
if [[ -n $protected ]]; then
  # The protected settings file's, as core/trusted/protected_mode.h.in has it.
  file_sddl=$(sed -n 's/^inline constexpr wchar_t kProtectedFileSddl\[\] = L"\(.*\)";$/\1/p' \
    "$here/../../../core/trusted/protected_mode.h.in")
  permissions=$(printf '%s\n' "$permissions" "SettingsFile morvane.ini File $file_sddl " | sort)
fi
expect "the folder's permissions" "$(table MsiLockPermissionsEx | tr '\t' ' ' | sort)" "$permissions"

launcher=$(table File | awk -F'\t' '$3 == "morvane.exe" { print $2 }')
expect "the shortcuts" "$(table Shortcut | cut -f2-5 | tr '\t' ' ')" "ProgramMenuFolder Morvane $launcher Morvane"

# Upgrades: older and equal versions are removed, a newer one stops the package.
expect "the Upgrade table" "$(table Upgrade | cut -f1-5,7 | sort | tr '\t\n' '  ')" \
  "$(printf '%s\n' "$upgrade_code 0.0.0 $version  768 OLDERFOUND" "$upgrade_code $version   2 NEWERFOUND" | sort |
    tr '\n' ' ')"
expect "the launch condition" "$(table LaunchCondition | cut -f1)" "NOT NEWERFOUND"
sequence=$(table InstallExecuteSequence)
step() { awk -F'\t' -v action="$1" '$1 == action { print $3 }' <<<"$sequence"; }
remove=$(step RemoveExistingProducts) initialize=$(step InstallInitialize) components_step=$(step ProcessComponents)
((initialize < remove && remove < components_step)) ||
  bad "RemoveExistingProducts ($remove) is not right after InstallInitialize ($initialize)"
# An upgrade (and only an upgrade) copies every file: REINSTALLMODE=amus, set
# once FindRelatedProducts has found the older installation and before the
# costing decides what is copied.
expect "the upgrade's custom action" "$(table CustomAction | awk -F'\t' '$1 == "UpgradeCopiesEveryFile"' | cut -f2-4 | tr '\t' ' ')" \
  "51 REINSTALLMODE amus"
expect "its condition" "$(awk -F'\t' '$1 == "UpgradeCopiesEveryFile" { print $2 }' <<<"$sequence")" "OLDERFOUND AND NOT Installed"
upgrade_mode=$(step UpgradeCopiesEveryFile) find=$(step FindRelatedProducts) cost=$(step CostInitialize)
((find < upgrade_mode && upgrade_mode < cost)) ||
  bad "UpgradeCopiesEveryFile ($upgrade_mode) is not between FindRelatedProducts ($find) and CostInitialize ($cost)"
# The uninstall entry names the folder the files went to, once it is resolved.
expect "the install location's custom action" \
  "$(table CustomAction | awk -F'\t' '$1 == "SetInstallLocation"' | cut -f2-4 | tr '\t' ' ')" "51 ARPINSTALLLOCATION [INSTALLDIR]"
location=$(step SetInstallLocation) finalize=$(step CostFinalize) validate=$(step InstallValidate)
((finalize < location && location < validate)) ||
  bad "SetInstallLocation ($location) is not between CostFinalize ($finalize) and InstallValidate ($validate)"

# The protected mode's service: installed as Local Service, started with
# Windows, started and stopped on install, stopped and removed on uninstall
# (1 + 2 + 32 + 128), waiting; its program path quoted by the service program
# itself right after InstallServices, as SYSTEM (3090: an installed program,
# deferred, without impersonation), whenever the component is installed or
# repaired; restarted by Windows after 5 s, 10 s and 60 s when it fails or
# stops with an error, the count reset after a day.
services=$(table ServiceInstall 2>/dev/null || true)
if [[ -n $protected ]]; then
  expect "the ServiceInstall row" "$(cut -f2,4,5,9,12 <<<"$services" | tr '\t' '|')" \
    'morvane-settings|16|2|NT AUTHORITY\LocalService|SettingsService'
  expect "the ServiceControl row" "$(table ServiceControl | cut -f2,3,5,6 | tr '\t' '|')" 'morvane-settings|163|1|SettingsService'
  expect "the quoting custom action" "$(table CustomAction | awk -F'\t' '$1 == "QuoteServiceProgram"' | cut -f2-4 | tr '\t' '|')" \
    '3090|morvane_settings.exe|--quote-program-path'
  expect "its condition" "$(awk -F'\t' '$1 == "QuoteServiceProgram" { print $2 }' <<<"$sequence")" '$SettingsService = 3'
  installing=$(step InstallServices) quoting=$(step QuoteServiceProgram) configuring=$(step MsiConfigureServices) starting=$(step StartServices)
  ((installing < quoting && quoting < starting)) ||
    bad "QuoteServiceProgram ($quoting) is not between InstallServices ($installing) and StartServices ($starting)"
  ((installing < configuring && configuring < starting)) ||
    bad "MsiConfigureServices ($configuring) is not between InstallServices ($installing) and StartServices ($starting)"
  expect "the recovery actions" "$(table MsiServiceConfigFailureActions | cut -f2- | tr '\t' '|')" \
    'morvane-settings|5|86400|||1[~]1[~]1|5000[~]10000[~]60000|SettingsService'
  expect "the recovery on a stop with an error" "$(table MsiServiceConfig | cut -f2- | tr '\t' '|')" \
    'morvane-settings|5|4|1|SettingsService'
else
  [[ -z $services ]] || bad "an unprotected package installs a service"
fi

# What it installs: the given deployment, and programs for the architecture.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
msiextract -C "$work" "$msi" >/dev/null
# msiextract names the Program Files folder of 32-bit packages only.
folder=$(dirname "$(find "$work" -name morvane.exe)")
[[ ${folder#"$work"/} == Morvane || ${folder#"$work"/} == "Program Files/Morvane" ]] ||
  bad "morvane.exe is extracted to ${folder#"$work"}, not to the Morvane folder"
cmp -s "$folder/morvane.ini" "$settings" || bad "morvane.ini differs from $settings"
cmp -s "$folder/$template_name" "$template" || bad "$template_name differs from $template"
# The guides as Windows opens them: the administrator's guide as README.txt,
# the reference and the security page, plain text with CR LF lines.
guide_problems=$(windows_guides_problems "$folder" "$here/../../..") || bad "the guides: $guide_problems"
bash "$here/../check-pe.sh" "$machine" "${programs[@]/#/$folder/}" >/dev/null ||
  bad "its programs are not $machine programs with system DLLs only"

if ((failed)); then exit 1; fi
echo "${msi##*/}: $(stat -c %s "$msi") bytes; summary, Property, Directory, Component (unique IDs), File, Feature," \
  "FeatureComponents, Shortcut, Upgrade, LaunchCondition, InstallExecuteSequence, CustomAction, CreateFolder," \
  "MsiLockPermissionsEx${protected:+, ServiceInstall, ServiceControl, MsiServiceConfig and MsiServiceConfigFailureActions} as expected;" \
  "contents match"
