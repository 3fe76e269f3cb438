#!/bin/sh
# --format=github with GITHUB_STEP_SUMMARY: the Markdown summary appended to
# that file, read by a Markdown parser (markdown-it-py, Debian package
# python3-markdown-it), table by table. Skipped without it.
#
#   sh step_summary_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")
find_python markdown_it \
	"no python3 has markdown-it-py (Debian package python3-markdown-it)"
"$python" "$(dirname -- "$0")/step_summary.py" "$each" "$scratch"
