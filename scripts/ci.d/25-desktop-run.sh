#!/usr/bin/env bash
# CI stage: the logon script run by the real desktop parts. Installs the .deb
# as an administrator would, in a private system (scripts/lib/private-system.sh:
# needs root, leaves this machine and a morvane package on it as they were),
# and runs tests/launcher/opener/run_e2e.sh there (real launcher, xdg-open,
# terminal, runner). The private system has processes of its own, so the
# test sees only the clients and terminals it started.
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/private-system.sh
enter_private_system --own-processes 25-desktop-run "$0" "$@"

. scripts/lib/stage.sh
private_install_package || fail "dpkg -i failed"
timeout --signal=TERM 300 tests/launcher/opener/run_e2e.sh
