#!/bin/sh
# The README's exit-status and CRLF snippets, saved as scripts and run the
# way a reader would run them, with the build's tidyscan first on PATH.
#
#   sh readme_test.sh BUILD_DIR SOURCE_DIR

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
build=$(cd -- "$1" && pwd) || exit 1
readme=$2/README.md
PATH=$build:$PATH

# block SECTION N: the Nth sh block of the README section SECTION.
block() {
	awk -v want="## $1" -v n="$2" '
	/^## / { section = ($0 == want) }
	section && /^```sh$/ { count++; inside = (count == n); next }
	inside && /^```$/ { exit }
	inside { print }' "$readme"
}

block 'Exit status' 1 >"$scratch/status.sh"
block 'Exit status' 2 >"$scratch/bad-bytes-only.sh"
block Examples 1 >"$scratch/crlf.sh"
for script in status.sh bad-bytes-only.sh crlf.sh; do
	[ -s "$scratch/$script" ] || fail "README: no snippet for $script"
done

# The Quick start: the set-up line first (as root, sudo left to the
# reader), naming what the build and the tests need; then the build and the
# test command, which .ci/run runs as written.
block 'Quick start' 1 >"$scratch/setup.sh"
block 'Quick start' 3 >"$scratch/test.sh"
equal 'Quick start: one set-up line' 1 "$(wc -l <"$scratch/setup.sh")"
case $(cat "$scratch/setup.sh") in
'apt-get update && apt-get install -y '*) ;;
*) fail "Quick start: the set-up line is no apt-get line: $(cat "$scratch/setup.sh")" ;;
esac
for package in git cmake make g++ pkg-config libeditorconfig-dev libgtest-dev; do
	tr ' ' '\n' <"$scratch/setup.sh" | grep -qxF -- "$package" ||
		fail "Quick start: the set-up line lacks $package"
done
grep -q sudo "$scratch/setup.sh" && fail 'Quick start: sudo in the set-up line'
equal 'Quick start: one test command' 1 "$(wc -l <"$scratch/test.sh")"
grep -qxF -f "$scratch/test.sh" "$2/.ci/run" ||
	fail "Quick start: .ci/run does not run the test command $(cat "$scratch/test.sh")"

cd "$scratch" || exit 1
# snippet LABEL SCRIPT CONTENT STATUS [STDOUT [STDERR]]: the script run
# beside a notes.txt with CONTENT (a printf format; "missing" for none).
# For a missing file tidyscan's own usage text comes first on standard
# error.
snippet() {
	rm -f notes.txt
	[ "$3" = missing ] || printf "$3" >notes.txt
	sh "$2" >out 2>err
	equal "$1: status" "$4" "$?"
	equal "$1: standard output" "${5:-}" "$(cat out)"
	: >want
	[ "$3" = missing ] && "$build/tidyscan" notes.txt 2>want
	[ -z "${6:-}" ] || printf '%s\n' "$6" >>want
	same "$1: standard error" want err
}

snippet 'clean file' status.sh 'ok\n' 0
snippet 'bad byte' status.sh 'a\001\n' 1 'notes.txt has bad bytes'
snippet 'no final line feed' status.sh 'ok' 1 \
	'notes.txt lacks a final line feed'
snippet 'both' status.sh 'a\001' 1 "notes.txt has bad bytes
notes.txt lacks a final line feed"
snippet 'missing file' status.sh missing 2 '' \
	'notes.txt could not be checked'

snippet 'bad bytes only: clean file' bad-bytes-only.sh 'ok\n' 0
snippet 'bad bytes only: no final line feed' bad-bytes-only.sh 'ok' 0
snippet 'bad bytes only: bad byte' bad-bytes-only.sh 'a\001\n' 1
snippet 'bad bytes only: missing file' bad-bytes-only.sh missing 1

# The CRLF example: the first run reports the carriage return, the second
# nothing.
sh crlf.sh >out 2>err
equal 'CRLF example: standard output' "Bad ASCII (decimal 13) at offset 3
<Coordinates : line 1 ; column 4>" "$(cat out)"
equal 'CRLF example: standard error' '' "$(cat err)"

# The Source layout: every folder of each/ has its row, and every unit of
# it is named there (`name.*`, or `name.cpp` for a unit without a header),
# so that a unit added is told where it stands.
awk '/^## / { section = ($0 == "## Source layout") } section' "$readme" \
	>"$scratch/layout"
source=$(cd -- "$2" && pwd) || exit 1
for path in "$source"/src/each/ "$source"/src/each/*/ "$source"/src/each/*.cpp "$source"/src/each/*/*.cpp; do
	case $path in
	*/) folder=${path#"$source"/}
		grep -qF -- "| \`$folder\` |" "$scratch/layout" ||
			fail "Source layout: no row for $folder" ;;
	*.cpp) unit=$(basename -- "$path" .cpp)
		grep -qF -e "\`$unit.*\`" -e "\`$unit.cpp\`" "$scratch/layout" ||
			fail "Source layout: ${path#"$source"/} is not named" ;;
	esac
done

finish
