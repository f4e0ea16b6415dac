# shellcheck shell=bash
# Sourced by the stages that install the real .deb as root, on private
# overlays of /etc, /usr, /var and /home in a mount namespace of their own, so
# the machine (and a morvane package installed on it) is left exactly as it
# was, and other work on it sees none of this.
#   enter_private_system NAME SCRIPT [ARG...]
#       outside the namespace: builds the package from $MORVANE_PACKAGE_BUILD
#       (default build/), installs what it depends on, runs SCRIPT again in a
#       namespace of its own with the same arguments, and exits with its
#       status. Inside (MORVANE_PRIVATE_SYSTEM set): lays the overlays, sets
#       `work` (a folder every account may read) and `debs`, and returns.
#   private_install_package
#       dpkg -i of the package built for this run, a morvane package already
#       installed on the machine replaced here only.
#   private_syslog LOG
#       a system log of the namespace's own: /dev/log becomes the socket of
#       scripts/lib/syslog-receiver.py, which appends each entry to LOG as a
#       line ("<PRIORITY>DATE IDENT[PID]: TEXT"); the machine's /dev and its
#       log are left alone. The receiver ends with the script.

enter_private_system() {
  local name=$1 script=$2
  shift 2
  if ((EUID != 0)); then
    echo "$name: skipped: it needs root, to install the package in a private mount namespace (CI runs as root)"
    exit 0
  fi
  build=${MORVANE_PACKAGE_BUILD:-build}
  if [[ -z ${MORVANE_PRIVATE_SYSTEM:-} ]]; then
    bash scripts/install-deps.sh
    local scratch status=0
    scratch=$(mktemp -d)
    # shellcheck disable=SC2064 # the folder is known now
    trap "rm -rf '$scratch'" EXIT
    chmod 755 "$scratch" # the accounts use what the stage puts there
    cmake -S . -B "$build" >/dev/null
    cmake --build "$build" -j2 --target morvane morvane_admin morvane_settings_helper morvane_run_script \
      morvane_connect morvane_protected_table morvane_package_docs >/dev/null
    (cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || {
      cat "$scratch/cpack.log"
      echo "$name: FAILED: cpack -G DEB failed" >&2
      exit 1
    }
    local depends
    depends=$(dpkg-deb -f "$scratch"/package/morvane_*.deb Depends)
    if apt-get satisfy -s "$depends" 2>/dev/null | grep -q '^Inst '; then
      DEBIAN_FRONTEND=noninteractive apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get satisfy -y -qq --no-install-recommends "$depends" >/dev/null
    fi
    MORVANE_PRIVATE_SYSTEM=$scratch unshare --mount --propagation private bash "$script" "$@" || status=$?
    echo "$name: the stage took $SECONDS s in all"
    exit "$status"
  fi

  # Everything written under these folders goes to a tmpfs that goes with
  # the namespace.
  local private=$MORVANE_PRIVATE_SYSTEM/private dir layer
  mkdir "$private"
  mount -t tmpfs -o mode=755 morvane-private "$private"
  for dir in /etc /usr /var /home; do
    layer=$private/layers$dir
    mkdir -p "$layer/upper" "$layer/work"
    mount -t overlay overlay -o "lowerdir=$dir,upperdir=$layer/upper,workdir=$layer/work" "$dir"
  done
  work=$private/work
  mkdir -m 755 "$work"
  debs=("$MORVANE_PRIVATE_SYSTEM"/package/morvane_*.deb)
}

private_install_package() {
  rm -rf /etc/morvane
  if dpkg-query -W -f='${Status}' morvane 2>/dev/null | grep -q 'install ok installed'; then
    dpkg --purge morvane >/dev/null 2>&1
  fi
  dpkg -i "${debs[0]}" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    return 1
  }
}

private_syslog() {
  local log=$1 private=$MORVANE_PRIVATE_SYSTEM/private name
  local real=$private/dev-real layer=$private/layers/dev
  mkdir -p "$real" "$layer/upper" "$layer/work"
  mount --rbind /dev "$real"
  mount -t overlay overlay -o "lowerdir=$real,upperdir=$layer/upper,workdir=$layer/work" /dev
  # The overlay shows /dev's own files only; what is mounted in it comes back.
  for name in $(findmnt -rn -o TARGET -R "$real" | sed -n "s|^$real/\([^/]*\)\$|\1|p" | sort -u); do
    mount --rbind "$real/$name" "/dev/$name"
  done
  rm -f /dev/log
  : >"$log"
  python3 scripts/lib/syslog-receiver.py /dev/log "$log" &
  syslog_receiver=$!
  # shellcheck disable=SC2064 # the process is known now
  trap "kill $syslog_receiver 2>/dev/null" EXIT
  for _ in {1..100}; do
    [[ -S /dev/log ]] && return 0
    sleep 0.05
  done
  echo "private_syslog: the receiver did not start" >&2
  return 1
}
