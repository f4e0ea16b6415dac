#!/usr/bin/env bash
# The link check on a fixture tree with good and broken links (a missing
# file, a missing section, a second heading's anchor, a section of a file
# that has none): it must name exactly the broken ones and fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
status=0
got=$(python3 "$here/../../scripts/check-links.py" "$here/links" 2>/dev/null) || status=$?
[[ $status == 1 ]] || { echo "check-links.py ended with $status on broken links, not 1"; exit 1; }
diff <(printf '%s\n' "$got") "$here/links/expected.txt" || { echo "check-links.py named other links than expected"; exit 1; }
