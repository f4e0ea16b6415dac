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
#       `work` (a folder every account may read), `debs` and `private_id`
#       (a word no other run on the machine has, for names the machine
#       shares, such as network namespaces), and returns.
#       With --own-processes SCRIPT is the first process of a PID namespace
#       of its own, with its own /proc and /tmp: pgrep and /proc show only
#       what the stage started, so a VPN client or a second run of the stage
#       elsewhere on the machine is neither judged nor killed, and what the
#       stage leaves running ends with it. (A benchmark that listens to the
#       kernel's process events goes without: the kernel sends them only to
#       the machine's first PID namespace.)
#   private_install_package
#       dpkg -i of the package built for this run, a morvane package already
#       installed on the machine replaced here only.
#   private_syslog LOG
#       a system log of the namespace's own: /dev/log becomes the socket of
#       scripts/lib/syslog-receiver.py, which appends each entry to LOG as a
#       line ("<PRIORITY>DATE IDENT[PID]: TEXT"); the machine's /dev and its
#       log are left alone. The receiver ends with the script.
#   private_journald
#       a systemd-journald of the namespace's own, as a machine run by systemd
#       has one: its sockets and its journal (volatile) on an overlay of /run
#       that goes with the namespace, read by journalctl as usual. It leaves
#       /dev/log alone: `journal_socket` is its syslog socket, which a row
#       links /dev/log to while it reads through the journal. Needs
#       --own-processes (journald reads its senders' /proc).

enter_private_system() {
  local own_processes=()
  if [[ $1 == --own-processes ]]; then
    own_processes=(--pid --fork --kill-child --mount-proc)
    shift
  fi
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
    MORVANE_PRIVATE_SYSTEM=$scratch unshare --mount --propagation private "${own_processes[@]}" bash "$script" "$@" ||
      status=$?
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
  if (($$ == 1)); then
    # In a PID namespace of its own an X server takes the lock file of a
    # server it can't see for a stale one and removes it: the machine's lock
    # files stay out of reach. The tmpfs, covered by the new /tmp, comes back
    # from the folder this shell is in.
    layer=$private/layers/tmp
    mkdir -p "$layer/upper" "$layer/work"
    chmod 1777 "$layer/upper"
    cd "$private" || exit 1
    mount -t overlay overlay -o "lowerdir=/tmp,upperdir=$layer/upper,workdir=$layer/work" /tmp
    mount --no-canonicalize --bind . "$private"
    cd - >/dev/null
  fi
  work=$private/work
  mkdir -m 755 "$work"
  private_id=${MORVANE_PRIVATE_SYSTEM##*/}
  private_id=${private_id#tmp.}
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
  # Out of the job table, so a row's plain `wait` for its own background work
  # does not wait for the receiver too.
  disown "$syslog_receiver"
  # shellcheck disable=SC2064 # the process is known now
  trap "kill $syslog_receiver 2>/dev/null" EXIT
  for _ in {1..100}; do
    [[ -S /dev/log ]] && return 0
    sleep 0.05
  done
  echo "private_syslog: the receiver did not start" >&2
  return 1
}

private_journald() {
  local private=$MORVANE_PRIVATE_SYSTEM/private name
  local real=$private/run-real layer=$private/layers/run
  mkdir -p "$real" "$layer/upper" "$layer/work"
  mount --rbind /run "$real"
  mount -t overlay overlay -o "lowerdir=$real,upperdir=$layer/upper,workdir=$layer/work" /run
  for name in $(findmnt -rn -o TARGET -R "$real" | sed -n "s|^$real/\([^/]*\)\$|\1|p" | sort -u); do
    mount --rbind "$real/$name" "/run/$name"
  done
  rm -rf /run/systemd/journal /run/log/journal
  mkdir -p /etc/systemd/journald.conf.d
  printf '[Journal]\nStorage=volatile\nForwardToSyslog=no\n' >/etc/systemd/journald.conf.d/morvane-stage.conf
  # It ends with the namespace's processes.
  /lib/systemd/systemd-journald </dev/null >/dev/null 2>&1 &
  disown $!
  journal_socket=/run/systemd/journal/dev-log
  for _ in {1..100}; do
    [[ -S $journal_socket ]] && return 0
    sleep 0.05
  done
  echo "private_journald: systemd-journald did not start" >&2
  return 1
}
