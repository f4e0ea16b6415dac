#!/usr/bin/env bash
# Holds each program that runs with more rights than its caller to the trusted
# base: every source file of the project its code comes from (its compile
# units, and the files its line table names, read from its debug information)
# lies in the program's own folder or in core/trusted/. A Windows program must
# also import none of the calls only the launcher needs: opening a document,
# the user's name, the profile functions.
#   check-programs.sh OBJDUMP SOURCE_DIR BINARY_DIR PROGRAM=FOLDER...
# OBJDUMP is GNU objdump for the programs' kind (llvm-objdump reads no line
# table the same way). FOLDER is the program's own folder, relative to SOURCE_DIR. Exits 1 naming
# each file and import out of place.
set -euo pipefail

objdump=$1 source_dir=${2%/} binary_dir=${3%/}
shift 3
forbidden_imports='ShellExecute|GetUserName|PrivateProfile'
failures=0

# project_files PROGRAM: the project's files the program's code comes from,
# generated ones named as if they lay in the source tree.
project_files() {
  local info lines
  if ! info=$("$objdump" --dwarf=info "$1" 2>&1) || ! lines=$("$objdump" --dwarf=decodedline "$1" 2>&1); then
    echo "check-programs: $objdump can't read the debug information of $1 (it takes GNU objdump): ${lines:-$info}" >&2
    exit 1
  fi
  {
    awk '/DW_TAG_compile_unit/ { unit = 1; next } unit && /DW_AT_name/ { print $NF; unit = 0 }' <<<"$info"
    sed -n 's/^\(CU: \)\{0,1\}\(\/.*\):$/\2/p' <<<"$lines"
  } | sed "s|^$binary_dir/\(.*/\)\{0,1\}generated/|$source_dir/|" | { grep "^$source_dir/" || true; } | sort -u
}

for entry in "$@"; do
  program=${entry%=*} folder=${entry#*=}
  [[ -f $program ]] || { echo "check-programs: $program is missing; build it first" >&2; exit 1; }
  files=$(project_files "$program") || exit 1
  if [[ -z $files ]]; then
    echo "check-programs: $program holds no debug information to judge; build it with -g" >&2
    exit 1
  fi
  outside=$(grep -v -e "^$source_dir/$folder/" -e "^$source_dir/core/trusted/" <<<"$files" || true)
  if [[ -n $outside ]]; then
    echo "check-programs: $program carries code from outside $folder/ and core/trusted/:" >&2
    sed "s|^$source_dir/|    |" <<<"$outside" >&2
    echo "    link it with morvane_trusted alone, and move what it needs into core/trusted/" >&2
    failures=$((failures + 1))
  fi
  if [[ $program == *.exe ]]; then
    imports=$("$objdump" -p "$program" | awk '/DLL Name:/ { dll = $3 } /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll ": " $3 }' |
      grep -E "$forbidden_imports" || true)
    if [[ -n $imports ]]; then
      echo "check-programs: $program imports what only the launcher needs:" >&2
      sed 's/^/    /' <<<"$imports" >&2
      failures=$((failures + 1))
    fi
  fi
done
((failures == 0)) || exit 1
echo "check-programs: $# program(s) built from their own folder and core/trusted/ alone"
