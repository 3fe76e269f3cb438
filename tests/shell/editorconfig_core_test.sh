#!/bin/sh
# tidyscan-each --editorconfig against the EditorConfig Python core, the
# independent reader of the same .editorconfig files (editorconfig_core.py).
# Skipped when no python3 has the core (Debian package python3-editorconfig)
# or the build has no libeditorconfig.
#
#   sh editorconfig_core_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

case $("$each" --editorconfig 2>&1) in
*"not built in"*) skip "this build has no libeditorconfig" ;;
esac
find_python editorconfig \
	"no python3 has the EditorConfig core (Debian package python3-editorconfig)"
"$python" "$(dirname -- "$0")/editorconfig_core.py" "$each"
