#!/usr/bin/env bash
# CI stage: the launcher in a real window. Builds the program and the
# window-close helper in build-gui/, then runs the end-to-end suite on an
# Xvfb, and again on a headless Weston (the Wayland sessions GNOME and KDE
# start by default), each with a session bus of its own
# (tests/launcher/e2e/run_e2e.sh starts and stops them).
set -euo pipefail
cd "$(dirname "$0")/../.."

bash scripts/install-deps.sh
build=build-gui
cmake -S . -B "$build" -DMORVANE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build" -j2 --target morvane morvane_close_window >/dev/null
echo "-- X11 (Xvfb)"
timeout --signal=TERM 300 tests/launcher/e2e/run_e2e.sh "$build/tests/launcher/e2e.env"
echo "-- Wayland (Weston, headless)"
timeout --signal=TERM 300 tests/launcher/e2e/run_e2e.sh --wayland "$build/tests/launcher/e2e.env"
