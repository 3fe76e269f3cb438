#!/bin/sh
# The EditorConfig core tests (tests/fixtures/editorconfig-core-test) through
# tidyscan-each's kept answers, by the probe (editorconfig_suite.py). Skipped
# without python3 or when the build has no libeditorconfig.
#
#   sh editorconfig_suite_test.sh PROBE SUITE_DIR

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
probe=$(absolute "$1")

"$probe" / >/dev/null 2>&1
[ $? -eq 77 ] && skip "this build has no libeditorconfig"
python=
for candidate in /usr/bin/python3 "$(command -v python3)"; do
	if [ -x "$candidate" ]; then
		python=$candidate
		break
	fi
done
[ -n "$python" ] || skip "no python3"
"$python" "$(dirname -- "$0")/editorconfig_suite.py" "$probe" "$2"
