#!/usr/bin/env bash
# CI stage: the logon script run by the real desktop parts. Installs the .deb
# as an administrator would, in a private system (scripts/lib/private-system.sh:
# needs root, leaves this machine and a morvane package on it as they were),
# and runs tests/runner/e2e/run_e2e.sh there (real launcher, xdg-open,
# terminal, runner).
set -euo pipefail
cd "$(dirname "$0")/../.."

. scripts/lib/private-system.sh
enter_private_system 25-desktop-run "$0" "$@"

private_install_package || {
  echo "25-desktop-run: FAILED: dpkg -i failed" >&2
  exit 1
}
timeout --signal=TERM 300 tests/runner/e2e/run_e2e.sh
