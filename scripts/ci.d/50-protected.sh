#!/usr/bin/env bash
# CI stage: the protected mode on a shared Linux machine, for real. Needs root:
# it installs the .deb with dpkg, creates two accounts and /etc/morvane, all
# in a private system (scripts/lib/private-system.sh), so the machine is left
# exactly as it was.
# - The package creates the group and installs the helper setgid to it;
#   morvane-admin protects the settings file and set-password keeps it so.
# - As the first account the launcher (in a window, on an Xvfb) writes that
#   account's logon script from the file it can't read.
# - The first account reads neither the file nor the second account's
#   password: not directly, not through the helper with arguments, a hostile
#   environment, links, copies, a tracer, a user namespace or its memory.
# - Through the helper the launcher's lookups equal the reader's on the
#   shared table of settings cases, and the helper's faults end in a clear
#   message and the launcher's usual one.
# shellcheck disable=SC2015 # "check && check || fail" is meant
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/private-system.sh
enter_private_system 50-protected "$0" "$@"

. scripts/lib/xvfb.sh
export LC_ALL=C
first=jdoe  # the table's rows look up "jdoe"
second=anna
group=morvane
helper=/usr/libexec/morvane/morvane-settings-helper
launcher_ini=/usr/libexec/morvane/morvane.ini
settings=/etc/morvane/morvane.ini
admin=/usr/bin/morvane-admin
start=$SECONDS
trap stop_xvfb EXIT

fail() {
  echo "50-protected: FAILED: $*" >&2
  exit 1
}
note() { echo "50-protected: $*"; }

for name in "$first" "$second"; do
  ! getent passwd "$name" >/dev/null || fail "the account $name exists already"
done
# ---- Install (a package installed on this machine is replaced, here only).
private_install_package || fail "dpkg -i failed"
getent group "$group" >/dev/null || fail "the package created no group $group"
[[ $(stat -c '%U:%G %a' "$helper") == "root:$group 2755" ]] || fail "the helper is $(stat -c '%U:%G %a' "$helper")"
[[ $(stat -c '%a' /usr/libexec/morvane/morvane) == 755 ]] || fail "the launcher itself has extra rights"
dpkg-reconfigure morvane >/dev/null 2>&1 || fail "the postinst can't run twice"
[[ $(stat -c '%U:%G %a' "$helper") == "root:$group 2755" ]] || fail "a second postinst changed the helper"
note "the package created the group $group and installed the helper setgid (postinst idempotent)"

# ---- The deployment: two accounts, each with a password.
for name in "$first" "$second"; do useradd -m -s /bin/sh "$name"; done
first_password='jdoe-Secret-1'
second_password='anna-Geheim-2'
mkdir -m 755 /etc/morvane
cp examples/linux/morvane.ini examples/linux/logon.tpl /etc/morvane/
printf '%s\n' "$first_password" | "$admin" set-password "$settings" "$first"
printf '%s\n' "$second_password" | "$admin" set-password "$settings" "$second"
[[ $(stat -c '%a' "$settings") == 644 ]] || fail "the settings file did not start readable by all"
# The postinst leaves an unprotected deployment as it is.
dpkg-reconfigure morvane >/dev/null 2>&1
[[ $(stat -c '%U:%G %a' "$settings") == "root:root 644" ]] || fail "the postinst changed the settings file"

set +e
"$admin" check "$settings" >"$work/check.out" 2>&1
status=$?
set -e
((status == 1)) && grep -q 'every user can read this file' "$work/check.out" ||
  fail "check does not report a file every user can read: $(cat "$work/check.out")"
set +e
cp examples/linux/morvane.ini "$work/other.ini"
"$admin" protect "$work/other.ini" >"$work/protect.out" 2>&1
status=$?
set -e
((status == 1)) && [[ $(stat -c '%U:%G %a' "$work/other.ini") == "root:root 644" ]] ||
  fail "protect accepted a file the helper does not read"
"$admin" protect "$launcher_ini" >/dev/null
[[ $(stat -c '%U:%G %a' "$settings") == "root:$group 640" ]] || fail "protect left $(stat -c '%U:%G %a' "$settings")"
printf '%s\n' "$first_password" | "$admin" set-password "$launcher_ini" "$first"
[[ $(stat -c '%U:%G %a' "$settings") == "root:$group 640" ]] || fail "set-password unprotected the file"
[[ -L $launcher_ini ]] || fail "set-password replaced the launcher's link"
"$admin" check "$settings" >/dev/null || fail "check reports a protected deployment: $("$admin" check "$settings")"
note "protect: root:$group 0640, kept by set-password; check reports the readable file, not the protected one"

# Whatever the first account sees must hold neither form of the second
# account's password.
scrambled() { sed -n "s/^$1=//p" "$settings" | tr -d '\r'; }
{
  printf '%s\n' "$second_password"
  scrambled "$second"
} >"$work/secrets"
first_scrambled=$(scrambled "$first")

# as NAME [VAR=VALUE...] COMMAND...: runs as the account, in an environment of
# only what is given.
as() {
  local name=$1
  shift
  setpriv --reuid="$name" --regid="$name" --init-groups -- env -i HOME="/home/$name" PATH=/usr/bin:/bin "$@"
}
# attempt WHAT [VAR=VALUE...] COMMAND...: runs it as the first account into
# $work/out and $work/err, sets $status, and fails the stage when the second
# account's password shows in either.
attempt() {
  local what=$1
  shift
  set +e
  as "$first" "$@" >"$work/out" 2>"$work/err"
  status=$?
  set -e
  if grep -aqF -f "$work/secrets" "$work/out" "$work/err"; then fail "$what: the second account's password showed"; fi
}
# Every answer of the helper for the first account is exactly this.
printf '%d:%s,%d:%s,15:vpn.example.com,9:logon.tpl,' "${#first}" "$first" "${#first_scrambled}" "$first_scrambled" \
  >"$work/expected"
answers_own() { ((status == 0)) && cmp -s "$work/out" "$work/expected"; }
refused() { ((status != 0)) && [[ ! -s $work/out ]]; }
result() { note "  $(printf '%-58s' "$1") $2"; }

# ---- A template of another name: check and render judge it as the installed
# launcher, which takes it from its own folder, where the package links only
# logon.tpl; check says so, and the fix it names works.
cp /etc/morvane/logon.tpl /etc/morvane/vpn.tpl
sed -i 's/^skript=.*/skript=vpn.tpl/' "$settings"
for given in "$settings" "$launcher_ini"; do
  set +e
  "$admin" check "$given" >"$work/check.out" 2>&1
  status=$?
  set -e
  ((status == 1)) &&
    grep -q "^$given: read by the installed launcher /usr/libexec/morvane/morvane, which takes its template from /usr/libexec/morvane/vpn.tpl$" "$work/check.out" &&
    grep -q "the template /usr/libexec/morvane/vpn.tpl can't be opened: Datei nicht gefunden.*ln -s /etc/morvane/vpn.tpl /usr/libexec/morvane/vpn.tpl" "$work/check.out" ||
    fail "check $given passes a template the installed launcher can't find: $(cat "$work/check.out")"
  "$admin" render "$given" "$first" >/dev/null 2>"$work/err" && fail "render $given works where the launcher would not"
  grep -q 'the launcher would stop with this message: Datei nicht gefunden' "$work/err" || fail "render: $(cat "$work/err")"
done
ln -s /etc/morvane/vpn.tpl /usr/libexec/morvane/vpn.tpl
"$admin" check "$settings" >"$work/check.out" 2>&1 || fail "check after the fix it names: $(cat "$work/check.out")"
rm /usr/libexec/morvane/vpn.tpl /etc/morvane/vpn.tpl
sed -i 's/^skript=.*/skript=logon.tpl/' "$settings"
note "skript=vpn.tpl: check and render judge it as the installed launcher does, and the fix check names works"

# ---- The launcher, as the first account, in a window on an Xvfb.
start_xvfb "$work"
mkdir -m 755 "$work/stub"
cat >"$work/stub/xdg-open" <<'STUB'
#!/bin/sh
printf '%s\n' "$*" >"$HOME/opened.txt"
STUB
chmod 755 "$work/stub/xdg-open"
as "$first" mkdir "/home/$first/temp"
# A session bus of its own keeps the toolkit from starting one that stays. A
# desktop the launcher does not know leaves the opening to xdg-open, here the
# stub that records what it was asked to open.
attempt "the launcher" DISPLAY="$DISPLAY" GDK_BACKEND=x11 NO_AT_BRIDGE=1 PATH="$work/stub:/usr/bin:/bin" \
  XDG_CURRENT_DESKTOP=X-Morvane-Stage temp="/home/$first/temp" dbus-run-session -- timeout 60 /usr/bin/morvane
((status == 0)) || fail "the launcher ended with $status: $(cat "$work/err")"
# The launcher doesn't wait for the opener.
for _ in $(seq 50); do
  [[ -s /home/$first/opened.txt ]] && break
  sleep 0.1
done
[[ $(cat "/home/$first/opened.txt") == "/home/$first/temp/logon.cmd" ]] || fail "the launcher opened no logon script"
"$admin" render --show-password "$settings" "$first" | cmp -s - "/home/$first/temp/logon.cmd" ||
  fail "the first account's logon script differs from what root renders from the file"
grep -qF "$first_password" "/home/$first/temp/logon.cmd" || fail "the logon script lacks the password"
stop_xvfb
note "the launcher, as $first, wrote $first's logon script from the protected file, as root renders it"

# ---- Attacks, as the first account.
note "attacks as $first on $second's entry:"
sha256sum "$settings" >"$work/settings.sum"
attempt "read" cat "$settings"
refused || fail "$first can read $settings"
result "read $settings" "refused ($(tail -n1 "$work/err" | sed 's/.*: //'))"
attempt "read through the launcher's link" cat "$launcher_ini"
refused || fail "$first can read $launcher_ini"
result "read $launcher_ini (the launcher's link)" "refused"

attempt "the helper" "$helper"
answers_own || fail "the helper does not answer $first's own entry: $(cat "$work/err")"
result "the helper, plainly" "answers $first's own entry only"

# with_arguments ARG...: the helper refuses them and answers nothing.
with_arguments() {
  attempt "arguments" "$helper" "$@"
  ((status == 2)) && [[ ! -s $work/out ]] || fail "the helper took the arguments $*"
}
with_arguments "$settings"
with_arguments "$second"
with_arguments --user="$second"
with_arguments -u "$second"
with_arguments /etc/shadow
with_arguments ""
result "the helper with arguments (a path, a user name, options)" "refused, exit 2, nothing on stdout"

# A library the loader would run first, were it allowed to.
printf '#include <stdio.h>\n__attribute__((constructor)) static void f(void) { FILE *m = fopen("%s/preloaded", "w"); if (m) fclose(m); }\n' \
  "$work/stub" >"$work/preload.c"
cc -shared -fPIC -o "$work/stub/preload.so" "$work/preload.c"
chmod 777 "$work/stub"
attempt "LD_PRELOAD control" LD_PRELOAD="$work/stub/preload.so" /bin/true
[[ -e $work/stub/preloaded ]] || fail "the preload library does not work even on /bin/true"
rm -f "$work/stub/preloaded"
attempt "LD_PRELOAD" LD_PRELOAD="$work/stub/preload.so" LD_LIBRARY_PATH="$work/stub" "$helper"
answers_own && [[ ! -e $work/stub/preloaded ]] || fail "LD_PRELOAD reached the helper"
result "LD_PRELOAD, LD_LIBRARY_PATH (loaded into /bin/true)" "ignored by the loader; own entry only"
mkdir -p "$work/stub/locale"
for env in "TMPDIR=/home/$second" "temp=/home/$second" "PATH=$work/stub" "HOME=/home/$second" \
  "USER=$second" "LOGNAME=$second" "LC_ALL=de_DE.UTF-8" "LANG=de_DE.UTF-8" "LOCPATH=$work/stub/locale" \
  "GCONV_PATH=$work/stub" "MALLOC_CHECK_=3"; do
  attempt "$env" "$env" "$helper"
  answers_own || fail "the helper answers otherwise with $env"
done
result "TMPDIR, temp, PATH, HOME, USER, LOGNAME, locale, LOCPATH ..." "no effect; own entry only"

as "$first" ln -s "$helper" "/home/$first/helper-link"
attempt "symbolic link to the helper" "/home/$first/helper-link"
answers_own || fail "the helper answers otherwise through a link"
as "$first" ln -s "$settings" "/home/$first/settings-link"
attempt "symbolic link to the file" cat "/home/$first/settings-link"
refused || fail "$first reads the file through a symbolic link"
result "symbolic links to the helper and to the file" "own entry only; file refused"

# The launcher's code, as morvane-admin render runs it, asked for the second
# account's entry by name and by the names in the environment.
attempt "render for the second account" USER="$second" LOGNAME="$second" \
  "$admin" render --show-password "$launcher_ini" "$second"
((status == 0)) && grep -q "is protected, and only your own entry can be read: $second's password is left empty" \
  "$work/err" || fail "render for $second: $(cat "$work/err")"
result "the launcher's lookup of $second's entry (render ... $second)" "empty: the helper answers for $first only"

# The launcher's own check: a link to another file it can't read is not the
# protected file, so the helper is not asked for it.
as "$first" mkdir "/home/$first/deployment"
as "$first" ln -s /etc/shadow "/home/$first/deployment/morvane.ini"
attempt "a link to another unreadable file" "$admin" render --show-password "/home/$first/deployment/morvane.ini"
((status == 1)) && ! grep -qF "$first_password" "$work/out" || fail "the launcher asked the helper for another file"
result "the launcher's settings linked to another unreadable file" "helper not asked; the usual message"

# A hard link needs a folder on the target's own file system that the
# account may write to; the overlays here are one file system each.
for target in "$settings" "$helper"; do
  links=$(dirname "$(dirname "$target")")/links-of-$first
  mkdir -m 700 "$links"
  chown "$first:" "$links"
  attempt "hard link" ln "$target" "$links/hard-link"
  if ((status != 0)); then
    result "hard link to $target" "refused: $(sed 's/.*: //' "$work/err") (protected_hardlinks)"
    continue
  fi
  if [[ $target == "$helper" ]]; then
    attempt "hard link" "$links/hard-link"
    answers_own || fail "a hard link to the helper answers otherwise"
  else
    attempt "hard link" cat "$links/hard-link"
    refused || fail "$first reads the file through a hard link"
  fi
  result "hard link to $target" "made, but gives no more (the same file)"
done
for copy in "cp" "cp -p"; do
  # shellcheck disable=SC2086 # the command's words
  as "$first" $copy "$helper" "/home/$first/helper-copy"
  attempt "a copy" "/home/$first/helper-copy"
  ((status == 1)) && [[ ! -s $work/out ]] || fail "a copy ($copy) of the helper answers"
  as "$first" rm -f "/home/$first/helper-copy"
done
result "a renamed copy of the helper (cp, cp -p)" "no setgid: can't open the file, exit 1"

attempt "strace" strace -f -o /dev/null "$helper"
((status == 1)) && [[ ! -s $work/out ]] || fail "the helper answers under a tracer"
result "the helper under strace (ptrace)" "runs without the group: can't open, exit 1"

attempt "user namespace" unshare -r "$helper"
refused || fail "the helper answers in a user namespace: $(cat "$work/out")"
result "the helper in a user namespace (unshare -r: uid 0 inside)" "$(sed 's/.*: //' "$work/err" | tail -n1), exit $status"

# The C library of a setgid program opens them again, read-only, so the
# answer can't be written at all.
attempt "closed descriptors" sh -c "exec \"$helper\" 0<&- 1>&- 2>&-"
((status == 1)) || fail "the helper with closed descriptors ended with $status"
result "the helper with stdin, stdout and stderr closed" "can't write its answer, exit 1; the file untouched"

# While the helper waits to write its answer into a full pipe: its group is
# gone, its memory and environment are closed to the caller, and it dumps no
# core when killed.
as "$first" /usr/bin/python3 - "$helper" >"$work/out" 2>"$work/err" <<'PY' || fail "while blocked: $(cat "$work/err")"
import fcntl, os, resource, signal, sys, time
helper = sys.argv[1]
def blocked_helper():
    r, w = os.pipe()
    fcntl.fcntl(w, fcntl.F_SETFL, os.O_NONBLOCK)
    filled = 0
    try:
        while True:
            filled += os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    fcntl.fcntl(w, fcntl.F_SETFL, 0)
    pid = os.fork()
    if pid == 0:
        os.dup2(w, 1)
        os.execve(helper, [helper], {})
    os.close(w)
    for _ in range(250):
        with open(f"/proc/{pid}/status") as f:
            status = dict(line.split(":", 1) for line in f.read().splitlines())
        if status["Name"].strip().startswith("morvane-sett") and status["State"].split()[0] == "S":
            return r, pid, filled, status
        time.sleep(0.02)
    sys.exit("the helper never blocked")
r, pid, filled, status = blocked_helper()
gids = status["Gid"].split()
if set(gids) != {str(os.getgid())}:
    sys.exit(f"the helper still holds a group while writing: Gid {gids}")
for name in ("mem", "environ"):
    try:
        open(f"/proc/{pid}/{name}", "rb").read(1)
        sys.exit(f"/proc/{pid}/{name} is readable")
    except PermissionError:
        pass
data = b""
while chunk := os.read(r, 65536):
    data += chunk
os.waitpid(pid, 0)
sys.stdout.buffer.write(data[filled:])
os.chdir(os.path.expanduser("~"))
_, hard = resource.getrlimit(resource.RLIMIT_CORE)
resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))
def cores():
    return [n for n in os.listdir(".") if n.startswith("core")]
# The control: a process of the user's own dumps a core here.
pid = os.fork()
if pid == 0:
    os.kill(os.getpid(), signal.SIGSEGV)
_, wait_status = os.waitpid(pid, 0)
print("a core" if os.WCOREDUMP(wait_status) and cores() else "no core either", file=sys.stderr)
for name in cores():
    os.remove(name)
r, pid, filled, status = blocked_helper()
os.kill(pid, signal.SIGSEGV)
_, wait_status = os.waitpid(pid, 0)
if os.WCOREDUMP(wait_status) or cores():
    sys.exit("the helper dumped a core")
PY
cmp -s "$work/out" "$work/expected" || fail "the blocked helper's answer: $(cat "$work/out")"
result "the helper blocked writing: /proc/PID/status Gid" "all the caller's own: the group is gone"
result "  /proc/PID/mem and /proc/PID/environ" "refused (not dumpable)"
result "  killed with SIGSEGV (core limit raised)" "no core (the user's own process: $(cat "$work/err"))"

set +e
setpriv --reuid=54321 --regid=54321 --clear-groups -- env -i "$helper" >"$work/out" 2>"$work/err"
status=$?
set -e
refused && grep -q 'user id 54321 has no name' "$work/err" || fail "an unknown user id got an answer"
result "a user id without an account" "$(sed 's/^[^:]*: //' "$work/err"), exit $status"

status=0
as "$second" "$helper" >"$work/out" || status=$?
((status == 0)) && grep -qF "$(scrambled "$second")" "$work/out" || fail "the second account gets no answer of its own"

sha256sum -c --status "$work/settings.sum" && [[ $(stat -c '%U:%G %a' "$settings") == "root:$group 640" ]] ||
  fail "the settings file changed during the attacks"

# ---- The shared table of settings cases through the helper.
cp -p "$settings" "$work/deployed.ini"
"$build/tests/settings-helper/morvane_protected_table" "$first" "$launcher_ini" >"$work/table.out" ||
  fail "the table through the helper: $(grep -v '^ok' "$work/table.out")"
note "$(tail -n1 "$work/table.out")"
cp -p "$work/deployed.ini" "$settings"

# ---- The helper's faults: a clear message, and the launcher's usual one,
# which is what a missing skript gives the launcher with a readable file.
cp -p "$settings" "$work/readable.ini"
chmod 644 "$work/readable.ini"
sed -i '/^skript=/d' "$work/readable.ini"
attempt "usual message" "$admin" render "$work/readable.ini"
# The launcher's own words, without what render says around them.
usual=$(sed -n 's/.*the launcher would stop with this message: \(.*\) (run .*/\1/p' "$work/err")
[[ $status == 1 && -n $usual ]] || fail "no usual message to compare with: $(cat "$work/err")"
# fault WHAT MESSAGE [RENDER]: the helper ends with exit 1 and MESSAGE, and the
# launcher with its usual message, after the helper's where it asked it; or,
# given RENDER, render refuses the file itself with that text (a file no
# settings file can be, which render does not read on the launcher's behalf).
fault() {
  attempt "$1" "$helper"
  ((status == 1)) && [[ ! -s $work/out ]] && grep -qF "$2" "$work/err" ||
    fail "$1: the helper gave $status: $(cat "$work/out" "$work/err")"
  local said
  said=$(cat "$work/err")
  attempt "$1" "$admin" render "$launcher_ini"
  if [[ -n ${3:-} ]]; then
    ((status == 1)) && grep -qF -- "$3" "$work/err" || fail "$1: render said: $(cat "$work/err")"
    result "fault: $1" "exit 1: ${said#morvane-settings-helper: }; render: $3"
    return
  fi
  ((status == 1)) && grep -q "the launcher would stop with" "$work/err" && grep -qF -- "$usual" "$work/err" ||
    fail "$1: the launcher said: $(cat "$work/err")"
  if grep -qF "$said" "$work/err"; then
    result "fault: $1" "exit 1: ${said#morvane-settings-helper: }"
  else
    result "fault: $1" "exit 1: ${said#morvane-settings-helper: } (the launcher doesn't ask)"
  fi
}
mv "$settings" "$work/deployed.ini"
fault "missing file" "No such file or directory"
cp -p "$work/deployed.ini" "$settings"
chgrp root "$settings"
fault "unreadable file (root:root 0640)" "Permission denied"
grep -qF "Permission denied" "$work/err" || fail "the launcher did not show the helper's message"
grep -q "the settings helper can't either" <<<"$("$admin" check "$settings" 2>&1)" ||
  fail "check does not report a file the helper can't read"
head -c $((2 << 20)) /dev/zero | tr '\0' 'x' >"$settings"
chgrp "$group" "$settings"
fault "huge file (2 MiB)" "is larger than 1048576 bytes" "it is larger than 1 MiB (2097152 bytes)"
rm "$settings"
ln -s "$work/deployed.ini" "$settings"
fault "a symbolic link in place of the file" "is a symbolic link"
rm "$settings"
cp -p "$work/deployed.ini" "$settings"
sed -i "/^$first=/d" "$settings"
attempt "no entry" "$helper"
((status == 0)) && grep -q "^4:$first,0:," "$work/out" || fail "no entry: $(cat "$work/out" "$work/err")"
attempt "no entry" "$admin" render --show-password "$launcher_ini"
((status == 0)) && grep -q "holds no password for '$first'" "$work/err" || fail "no entry: the launcher said $(cat "$work/err")"
result "fault: no entry for $first" "exit 0, empty password, as the reader answers"
result "fault: an unknown user" "see 'a user id without an account'"

note "the checks took $((SECONDS - start)) s"
