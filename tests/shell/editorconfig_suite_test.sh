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
find_python sys "no python3"
"$python" "$(dirname -- "$0")/editorconfig_suite.py" "$probe" "$2"
