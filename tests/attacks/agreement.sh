# shellcheck shell=bash
# Rows: one question, one answer. What `check` passes the connect helper must
# accept, and what the helper refuses every user for `check` must report, by
# the same words: the site table, its cafiles and the line of the
# deployment's FWsite; and the longest password, which set-password, check and
# the helper hold to one limit.

connect=/usr/libexec/morvane/morvane-connect
getent group vpnusers >/dev/null || groupadd vpnusers
usermod -aG vpnusers "$victim"

# agreement_site: the sudo rule and a VPN client that only records that it
# ran; the deployment's FWsite is vpn.example.com.
agreement_site() {
  install -m 0440 examples/linux/sudoers /etc/sudoers.d/morvane
  printf '#!/bin/sh\nexit 0\n' >/usr/sbin/openconnect
  chmod 755 /usr/sbin/openconnect
}

# helper_says: the victim's connect through sudo; its message (what follows
# "morvane-connect: ") in $work/helper, or nothing when the client ran.
helper_says() {
  : >"$work/helper"
  as "$victim" timeout 20 sudo -n "$connect" vpn.example.com "$victim" <<<"$victim_password" >"$work/helper.out" 2>&1 &&
    return 0
  sed -n 's/^morvane-connect: //p' "$work/helper.out" >"$work/helper"
  [[ -s $work/helper ]] || cp "$work/helper.out" "$work/helper"
}

# Each case: a setup (run as root on a fresh deployment with a good site
# table), then the phrases both the helper's refusal and check's report
# hold; none for a deployment both must accept.
check_and_helper_agree() {
  local -a cases=(
    "printf 'vpn.example.com https://192.0.2.1/ -\n' >/etc/morvane/sites|"
    "install -m 644 /dev/null /etc/morvane/ca.pem; printf 'vpn.example.com https://192.0.2.1/ - cafile=/etc/morvane/ca.pem\n' >/etc/morvane/sites|"
    "as $attacker touch /home/$attacker/ca.pem; printf 'vpn.example.com https://192.0.2.1/ - cafile=/home/$attacker/ca.pem\n' >/etc/morvane/sites|/home/$attacker|belongs to $attacker"
    "printf 'vpn.example.com https://192.0.2.1/ - cafile=/etc/morvane/ca.pem\n' >/etc/morvane/sites|/etc/morvane/ca.pem|No such file"
    "install -m 644 /dev/null /tmp/ca.pem; printf 'vpn.example.com https://192.0.2.1/ - cafile=/tmp/ca.pem\n' >/etc/morvane/sites|/tmp|all accounts may"
    "printf 'vpn.example.com https://192.0.2.1/ -\n' >/etc/morvane/sites.real; ln -s sites.real /etc/morvane/sites|/etc/morvane/sites|symbolic link"
    "printf '# sites\nvpn.example.com http://192.0.2.1/ -\n' >/etc/morvane/sites|/etc/morvane/sites:2:|no https:// URL"
    "printf 'office https://192.0.2.1/ -\n' >/etc/morvane/sites|'vpn.example.com' is not in /etc/morvane/sites"
  )
  local entry setup phrases phrase
  for entry in "${cases[@]}"; do
    setup=${entry%%|*} phrases=${entry#*|}
    fresh_deployment
    agreement_site
    rm -f /etc/morvane/sites /tmp/ca.pem
    bash -c "$(declare -f as); $setup" || { echo "setup failed: $setup" >"$work/why"; return 1; }
    helper_says
    "$admin" check "$launcher_ini" >"$work/check" 2>&1 || true
    if [[ -z $phrases ]]; then
      [[ ! -s $work/helper ]] || { echo "after: $setup: the helper refused: $(cat "$work/helper")" >"$work/why"; return 1; }
      ! grep -qF -e /etc/morvane/sites -e ca.pem "$work/check" ||
        { echo "after: $setup: the helper accepts, check reports: $(cat "$work/check")" >"$work/why"; return 1; }
      continue
    fi
    IFS='|' read -r -a phrases <<<"$phrases"
    for phrase in "${phrases[@]}"; do
      grep -qF -- "$phrase" "$work/helper" ||
        { echo "after: $setup: the helper does not refuse with '$phrase': $(cat "$work/helper")" >"$work/why"; return 1; }
      grep -qF -- "$phrase" "$work/check" ||
        { echo "after: $setup: the helper refuses ('$(cat "$work/helper")'), check does not say '$phrase': $(cat "$work/check")" >"$work/why"; return 1; }
    done
  done
}
row root "check, then the connect helper: each case of the site table" "a check that passes what the helper refuses" \
  check_and_helper_agree

# The longest password: set-password refuses a longer one, check reports one
# stored (by hand, or by an older version), and the connect helper refuses it,
# all in the same words.
one_longest_password() {
  local words="longer than the 1022 bytes the VPN client takes" long key
  agreement_site
  printf 'vpn.example.com https://192.0.2.1/ -\n' >/etc/morvane/sites
  long=$(head -c 1023 /dev/zero | tr '\0' p)
  if printf '%s\n' "$long" | "$admin" set-password "$settings" "$victim" >"$work/out" 2>&1; then
    echo "set-password stored a password of 1023 bytes: $(cat "$work/out")" >"$work/why"
    return 1
  fi
  grep -qF "$words" "$work/out" || { echo "set-password: $(cat "$work/out")" >"$work/why"; return 1; }
  key=$("$admin" --version | sed -n 's/.*scrambling key \(0x[0-9A-Fa-f]*\).*/\1/p')
  python3 - "$settings" "$victim" "$key" <<'EOF'
import sys
path, user, key = sys.argv[1], sys.argv[2].encode(), int(sys.argv[3], 16)
scrambled = bytes(ord("p") ^ key for _ in range(1023))
lines = open(path, "rb").read().split(b"\n")
lines = [user + b"=" + scrambled + b"\r" if line.startswith(user + b"=") else line for line in lines]
open(path, "wb").write(b"\n".join(lines))
EOF
  "$admin" check "$settings" >"$work/out" 2>&1
  grep -qF "$words" "$work/out" || { echo "check of a stored one: $(cat "$work/out")" >"$work/why"; return 1; }
  as "$victim" timeout 20 sudo -n "$connect" vpn.example.com "$victim" <<<"$long" >"$work/out" 2>&1 &&
    { echo "the connect helper started the client with it" >"$work/why"; return 1; }
  grep -qF "$words" "$work/out" || { echo "the connect helper: $(cat "$work/out")" >"$work/why"; return 1; }
}
row root "a password of 1023 bytes: set-password, check, the connect helper" "a password the client cuts" \
  one_longest_password
