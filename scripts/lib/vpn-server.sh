# shellcheck shell=bash
# Sourced by what needs a real VPN server on this machine (the tunnel stage,
# the tunnel benchmark): ocserv in a network namespace of its own, joined by
# a veth pair to a second namespace for the client side; addresses only
# between the two and no route out, so the machine's own interfaces and
# routes are never touched. The caller picks the names and addresses, so
# that several can run at once, and deletes the namespaces when done.
#   vpn_namespaces SERVER_NS CLIENT_NS SERVER_IP CLIENT_IP
#   vpn_server DIR SERVER_NS SERVER_IP POOL ACCOUNT PASSWORD [otp=HEX] [dns=IP]
#       a throw-away CA and server certificate, the account's password, and
#       ocserv started in SERVER_NS (tests/tunnel/ocserv.conf). Sets
#       ocserv_pid and pin (the server key's pin-sha256); returns 1 with the reason on standard error when it does not listen
#       within 10 s. The CA is DIR/ca.pem, the log DIR/ocserv.log.
#       otp=HEX: after the password the server asks the account's one-time
#       code, a TOTP of the secret HEX (30 s steps, 6 digits: oathtool
#       --totp HEX). dns=IP: the server gives the client that name server,
#       so the client's routing script rewrites /etc/resolv.conf.
#   vpn_add_account DIR ACCOUNT PASSWORD
#       a further account of the server started in DIR.
#   vpn_deployment DIR SITE SERVER_IP ACCOUNT GROUP PASSWORD
#       the administrator's steps, the package installed: the sample
#       deployment in /etc/morvane, the site table (DIR's pin and CA), the
#       package's sudo rule, an account in the group with its password
#       stored, the settings file protected.
#   vpn_stop SERVER_NS CLIENT_NS
#       ends ocserv and what runs in both namespaces, and deletes them.
#   vpn_pids NETNS PATTERN
#       pgrep -f PATTERN, only the processes in the namespace whose link text
#       (/proc/PID/ns/net) is NETNS: others may run the same programs.
# The server's configuration and certificate templates are
# tests/tunnel/ocserv.conf, ca.tmpl and server.tmpl. wait_for is
# scripts/lib/stage.sh's.

# shellcheck source=stage.sh
. "${BASH_SOURCE[0]%/*}/stage.sh"

vpn_pids() {
  local pid
  for pid in $(pgrep -f "$2"); do
    [[ $(readlink "/proc/$pid/ns/net" 2>/dev/null) != "$1" ]] || echo "$pid"
  done
}

vpn_stop() {
  local ns pid
  [[ -z ${ocserv_pid:-} ]] || kill "$ocserv_pid" 2>/dev/null || true
  for ns in "$@"; do
    [[ -e /run/netns/$ns ]] || continue
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
  done
  [[ -z ${ocserv_pid:-} ]] || wait "$ocserv_pid" 2>/dev/null || true
  for ns in "$@"; do
    [[ ! -e /run/netns/$ns ]] || ip netns del "$ns" 2>/dev/null || true
  done
}

vpn_deployment() {
  local srv=$1 site=$2 server_ip=$3 account=$4 group=$5 password=$6
  local examples=/usr/share/doc/morvane/examples/linux
  mkdir -p /etc/morvane
  cp "$examples/morvane.ini" "$examples/logon.tpl" /etc/morvane/
  install -m 0644 "$srv/ca.pem" /etc/morvane/vpn-ca.pem
  echo "$site https://$server_ip/ $pin cafile=/etc/morvane/vpn-ca.pem" >/etc/morvane/sites
  install -m 0440 "$examples/sudoers" /etc/sudoers.d/morvane
  groupadd "$group"
  useradd -m -s /bin/sh -G "$group" "$account"
  printf '%s\n' "$password" | morvane-admin set-password /etc/morvane/morvane.ini "$account" >/dev/null
  # A machine with accounts: the protected mode, as docs/admin-linux.md advises.
  morvane-admin protect /etc/morvane/morvane.ini >/dev/null
}

vpn_add_account() {
  printf '%s\n%s\n' "$3" "$3" | ocpasswd -c "$1/passwd" "$2"
}

vpn_namespaces() {
  local server=$1 client=$2 server_ip=$3 client_ip=$4 ns
  ip netns add "$server"
  ip netns add "$client"
  ip -n "$server" link add vpn-srv type veth peer name vpn-cli netns "$client"
  ip -n "$server" addr add "$server_ip/24" dev vpn-srv
  ip -n "$client" addr add "$client_ip/24" dev vpn-cli
  for ns in "$server" "$client"; do ip -n "$ns" link set lo up; done
  ip -n "$server" link set vpn-srv up
  ip -n "$client" link set vpn-cli up
}

vpn_server() {
  local srv=$1 server=$2 server_ip=$3 pool=$4 account=$5 password=$6 setting otp=
  mkdir -p "$srv/chroot"
  local fixtures=${BASH_SOURCE[0]%/*}/../../tests/tunnel
  local name
  for setting in "${@:7}"; do
    case $setting in
      otp=*)
        echo "HOTP/T30 $account - ${setting#otp=}" >"$srv/otp"
        otp=",otp=$srv/otp"
        ;;
    esac
  done
  for name in ca.tmpl server.tmpl ocserv.conf; do
    sed -e "s|@DIR@|$srv|g" -e "s|@SERVER_IP@|$server_ip|g" -e "s|@POOL@|$pool|g" -e "s|@OTP@|$otp|g" \
      "$fixtures/$name" >"$srv/$name"
  done
  for setting in "${@:7}"; do
    [[ $setting != dns=* ]] || echo "dns = ${setting#dns=}" >>"$srv/ocserv.conf"
  done
  certtool --generate-privkey --outfile "$srv/ca-key.pem" >/dev/null 2>&1
  certtool --generate-self-signed --load-privkey "$srv/ca-key.pem" --template "$srv/ca.tmpl" \
    --outfile "$srv/ca.pem" >/dev/null 2>&1
  certtool --generate-privkey --outfile "$srv/server-key.pem" >/dev/null 2>&1
  certtool --generate-certificate --load-privkey "$srv/server-key.pem" --load-ca-certificate "$srv/ca.pem" \
    --load-ca-privkey "$srv/ca-key.pem" --template "$srv/server.tmpl" --outfile "$srv/server.pem" >/dev/null 2>&1
  pin=$(certtool -i --infile "$srv/server.pem" | grep -o -m1 'pin-sha256:[A-Za-z0-9+/=]*')
  [[ -n $pin ]] || {
    echo "certtool gave no pin of the server's key" >&2
    return 1
  }
  vpn_add_account "$srv" "$account" "$password"
  ip netns exec "$server" ocserv -f -c "$srv/ocserv.conf" >"$srv/ocserv.log" 2>&1 &
  # shellcheck disable=SC2034 # for the caller
  ocserv_pid=$!
  # shellcheck disable=SC2317 # called through wait_for
  vpn_listening() { ip netns exec "$server" ss -Hltn "sport = :443" | grep -q .; }
  wait_for 10 vpn_listening && return 0
  echo "ocserv is not listening after 10 s: $(tail -5 "$srv/ocserv.log")" >&2
  return 1
}
