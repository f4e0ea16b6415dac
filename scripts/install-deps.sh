#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libgtk-3-dev libxcb1-dev libwayland-dev # GTK, and the display check's client libraries
  xvfb xdotool x11-utils libx11-dev dbus dbus-x11 at-spi2-core
  python3 python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0
  xdg-utils libfile-mimeinfo-perl shared-mime-info desktop-file-utils libglib2.0-bin xterm
  weston
  dpkg-dev unzip
  lintian devscripts man-db # the .deb as Debian checks it: lintian, hardening-check, man
  strace
  acl
  systemd # journald and journalctl: the attack table reads the log through the view the manual pages advise
  ocserv openconnect gnutls-bin sudo iputils-ping oathtool
  kde-cli-tools exo-utils
)

if [[ "${MORVANE_WINDOWS:-0}" == 1 ]]; then
  packages+=(mingw-w64 wine64 wine wixl msitools osslsigncode)
fi
if [[ "${MORVANE_EXTRA:-0}" == 1 ]]; then
  packages+=(clang libclang-rt-14-dev hyperfine time imagemagick xfwm4 linux-perf strace)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  # Two test runs side by side (or the machine's own updates) share dpkg's
  # lock: wait for it instead of failing every stage after this one.
  apt=("${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600)
  "${apt[@]}" update -qq
  "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
# On a machine run by systemd, ocserv's package starts a VPN server on the
# machine's port 443. The tunnel stage runs its own, in a network namespace:
# the package's service stays off.
if [[ " ${missing[*]} " == *" ocserv "* && -d /run/systemd/system ]]; then
  "${sudo_cmd[@]}" systemctl disable --now ocserv.socket ocserv.service >/dev/null 2>&1 || true
fi
