# shellcheck shell=bash
# The package: it creates the group and installs the settings helper setgid
# to it, the launcher with no extra rights; its postinst runs twice.
getent group "$group" >/dev/null || fail "the package created no group $group"
[[ $(stat -c '%U:%G %a' "$helper") == "root:$group 2755" ]] || fail "the helper is $(stat -c '%U:%G %a' "$helper")"
[[ $(stat -c '%a' /usr/libexec/morvane/morvane) == 755 ]] || fail "the launcher itself has extra rights"
dpkg-reconfigure morvane >/dev/null 2>&1 || fail "the postinst can't run twice"
[[ $(stat -c '%U:%G %a' "$helper") == "root:$group 2755" ]] || fail "a second postinst changed the helper"
note "the package created the group $group and installed the helper setgid (postinst idempotent)"
