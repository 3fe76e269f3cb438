#!/bin/sh
# tidyscan-each through real files: names, statuses, formats, exact output.
#
#   sh each_test.sh TIDYSCAN_BINARY TIDYSCAN_EACH_SCRIPT

# shellcheck source=tests/lib.sh
. "$(dirname -- "$0")/lib.sh"
ts=$(absolute "$1")
each=$(absolute "$2")

[ -x "$ts" ] || { echo "no tidyscan binary at $ts"; exit 1; }
[ -f "$each" ] || { echo "no tidyscan-each at $each"; exit 1; }

files=$scratch/files
tmp=$scratch/tmp
mkdir "$files" "$tmp" "$files/dir"
cd "$files" || exit 1
printf 'one\ntwo\n' >clean.txt
printf 'ab\n\007c\tx\001\n' >bad.txt
printf 'abc' >noeol.txt
printf '\033x' >both.txt
printf 'one\r\ntwo\r\n' >crlf.txt
: >empty.txt
printf 'a\177\n' >'with space.txt'
printf '\200\n' >-dash.txt
printf 'x' >'new
line.txt'
printf '\001\n' >--quiet
printf '\001\n' >--accept=1
printf '\t\001\n' >'a,b:c%d.txt'

# run ARGS...: tidyscan-each ARGS, capturing output and status in $got.
run() {
	TMPDIR=$tmp TIDYSCAN=$ts sh "$each" "$@" >"$scratch/got.out" \
		2>"$scratch/got.err"
	got=$?
}

# table LABEL STATUS ARGS... <<EOF   (never at the end of a pipe, which would
#                                     run it in a subshell and lose the count)
# stdout lines
# @stderr
# stderr lines
# EOF
# Runs tidyscan-each ARGS in the fixture directory and compares the status,
# standard output and standard error exactly.
table() {
	label=$1
	status=$2
	shift 2
	cat >"$scratch/want"
	awk '/^@stderr$/ { exit } { print }' "$scratch/want" >"$scratch/want.out"
	awk 'seen { print } /^@stderr$/ { seen = 1 }' "$scratch/want" \
		>"$scratch/want.err"
	run "$@"
	equal "$label: status" "$status" "$got"
	same "$label: stdout" "$scratch/want.out" "$scratch/got.out"
	same "$label: stderr" "$scratch/want.err" "$scratch/got.err"
}

# What tidyscan itself writes on standard error for PATH, each line behind
# the prefix NAME.
scanner_errors() {
	"$ts" "$2" 2>&1 >/dev/null | sed "s|^|$1: |"
}

# --- statuses and the default, prefixed form --------------------------------

table 'clean file' 0 clean.txt <<'EOF'
EOF

table 'empty file' 0 empty.txt <<'EOF'
EOF

table 'bad byte' 1 bad.txt <<'EOF'
bad.txt: Bad ASCII (decimal 7) at offset 3
bad.txt: <Coordinates : line 2 ; column 1>
EOF

table 'no final line feed' 128 noeol.txt <<'EOF'
noeol.txt: <file> is NOEOL
EOF

table 'bad byte and no final line feed' 129 both.txt <<'EOF'
both.txt: Bad ASCII (decimal 27) at offset 0
both.txt: <Coordinates : line 1 ; column 1>
both.txt: <file> is NOEOL
EOF

table 'statuses combine over files, in order' 129 \
	clean.txt bad.txt clean.txt noeol.txt <<'EOF'
bad.txt: Bad ASCII (decimal 7) at offset 3
bad.txt: <Coordinates : line 2 ; column 1>
noeol.txt: <file> is NOEOL
EOF

table 'the same file twice is checked twice' 1 bad.txt bad.txt <<'EOF'
bad.txt: Bad ASCII (decimal 7) at offset 3
bad.txt: <Coordinates : line 2 ; column 1>
bad.txt: Bad ASCII (decimal 7) at offset 3
bad.txt: <Coordinates : line 2 ; column 1>
EOF

# A file that cannot be checked: 255, its lines on standard error, and the
# files after it are still checked.
{
	echo 'bad.txt: Bad ASCII (decimal 7) at offset 3'
	echo 'bad.txt: <Coordinates : line 2 ; column 1>'
	echo @stderr
	scanner_errors missing.txt missing.txt
} >"$scratch/expected"
table 'missing file among good ones' 255 \
	clean.txt missing.txt bad.txt clean.txt <"$scratch/expected"

{
	echo @stderr
	scanner_errors dir dir
} >"$scratch/expected"
table 'directory' 255 dir clean.txt <"$scratch/expected"

# --- options passed through --------------------------------------------------

table 'all bad bytes' 1 --maxjunk=0 bad.txt <<'EOF'
bad.txt: Bad ASCII (decimal 7) at offset 3
bad.txt: <Coordinates : line 2 ; column 1>
bad.txt: Bad ASCII (decimal 1) at offset 7
bad.txt: <Coordinates : line 2 ; column 5>
EOF

table 'CRLF rejected' 1 crlf.txt <<'EOF'
crlf.txt: Bad ASCII (decimal 13) at offset 3
crlf.txt: <Coordinates : line 1 ; column 4>
EOF

table 'CRLF accepted' 0 --accept=13 crlf.txt clean.txt <<'EOF'
EOF

table 'accept list with several values' 0 --accept=1,7 --maxjunk=0 bad.txt <<'EOF'
EOF

table 'summary' 129 --summary bad.txt both.txt clean.txt <<'EOF'
bad.txt: Bad ASCII chars/Total bytes = 2/9
bad.txt: First bad ASCII (decimal 7) at offset 3
bad.txt: Coordinates: line 2; column 1
both.txt: <file> is NOEOL
both.txt: Bad ASCII chars/Total bytes = 1/2
both.txt: First bad ASCII (decimal 27) at offset 0
both.txt: Coordinates: line 1; column 1
clean.txt: Bad ASCII chars/Total bytes = 0/8
EOF

table 'quiet' 129 --quiet bad.txt noeol.txt clean.txt <<'EOF'
EOF

table 'conflicting options fail every file' 255 --summary --quiet \
	clean.txt bad.txt <<'EOF'
@stderr
clean.txt: Exclusive options: --maxjunk|--summary|--quiet
bad.txt: Exclusive options: --maxjunk|--summary|--quiet
EOF

# An option value with a quote and a blank reaches tidyscan as one word.
{
	echo @stderr
	"$ts" "--accept=1' 2" clean.txt 2>&1 >/dev/null | sed 's/^/clean.txt: /'
} >"$scratch/expected"
table 'option with a quote and a blank' 255 "--accept=1' 2" clean.txt <"$scratch/expected"

# --- awkward names ------------------------------------------------------------

table 'name with a space' 1 'with space.txt' <<'EOF'
with space.txt: Bad ASCII (decimal 127) at offset 1
with space.txt: <Coordinates : line 1 ; column 2>
EOF

table 'name with a leading dash' 1 -- -dash.txt <<'EOF'
-dash.txt: Bad ASCII (decimal 128) at offset 0
-dash.txt: <Coordinates : line 1 ; column 1>
EOF

table 'names that tidyscan would take for options' 1 -- --quiet --accept=1 <<'EOF'
--quiet: Bad ASCII (decimal 1) at offset 0
--quiet: <Coordinates : line 1 ; column 1>
--accept=1: Bad ASCII (decimal 1) at offset 0
--accept=1: <Coordinates : line 1 ; column 1>
EOF

table 'a dash name after the first file needs no --' 1 clean.txt -dash.txt <<'EOF'
-dash.txt: Bad ASCII (decimal 128) at offset 0
-dash.txt: <Coordinates : line 1 ; column 1>
EOF

table 'name with a line feed' 128 'new
line.txt' <<'EOF'
new
line.txt: <file> is NOEOL
EOF

table 'path with directories' 1 "$files/bad.txt" <<EOF
$files/bad.txt: Bad ASCII (decimal 7) at offset 3
$files/bad.txt: <Coordinates : line 2 ; column 1>
EOF

# --- gcc format ----------------------------------------------------------------

table 'gcc: bad bytes and no final line feed' 129 --format=gcc --maxjunk=0 \
	bad.txt both.txt clean.txt 'with space.txt' <<'EOF'
bad.txt:2:1: bad byte 7 at offset 3
bad.txt:2:5: bad byte 1 at offset 7
both.txt:1:1: bad byte 27 at offset 0
both.txt: no line feed at end of file
with space.txt:1:2: bad byte 127 at offset 1
EOF

table 'gcc: summary' 129 --format=gcc --summary bad.txt noeol.txt clean.txt <<'EOF'
bad.txt: 2 of 9 bytes are bad
bad.txt:2:1: bad byte 7 at offset 3
noeol.txt: no line feed at end of file
EOF

{
	echo @stderr
	scanner_errors missing.txt missing.txt
} >"$scratch/expected"
table 'gcc: missing file' 255 --format=gcc missing.txt <"$scratch/expected"

# --- github format --------------------------------------------------------------

table 'github: bad bytes and no final line feed' 129 --format=github \
	--maxjunk=0 bad.txt both.txt <<'EOF'
::error file=bad.txt,line=2,col=1::bad byte 7 at offset 3
::error file=bad.txt,line=2,col=5::bad byte 1 at offset 7
::error file=both.txt,line=1,col=1::bad byte 27 at offset 0
::error file=both.txt::no line feed at end of file
EOF

table 'github: names are escaped' 129 --format=github 'a,b:c%d.txt' \
	'new
line.txt' <<'EOF'
::error file=a%2Cb%3Ac%25d.txt,line=1,col=2::bad byte 1 at offset 1
::error file=new%0Aline.txt::no line feed at end of file
EOF

table 'github: summary' 1 --format=github --summary bad.txt clean.txt <<'EOF'
::notice file=bad.txt::2 of 9 bytes are bad
::error file=bad.txt,line=2,col=1::bad byte 7 at offset 3
EOF

{
	echo '::error file=missing.txt::could not be checked'
	echo @stderr
	scanner_errors missing.txt missing.txt
} >"$scratch/expected"
table 'github: missing file' 255 --format=github missing.txt clean.txt <"$scratch/expected"

# --- tidyscan-each's own command line -----------------------------------------

sh "$each" --help >"$scratch/usage" 2>/dev/null
{
	echo @stderr
	cat "$scratch/usage"
} >"$scratch/expected"
table 'no file' 255 --summary <"$scratch/expected"

table 'unknown option' 255 --sumary clean.txt <<'EOF'
@stderr
tidyscan-each: unknown option: --sumary
tidyscan-each: put "--" before file names that start with "-"
EOF

table 'unknown format' 255 --format=json clean.txt <<'EOF'
@stderr
tidyscan-each: unknown format: json (use default, gcc or github)
EOF

run --help
equal 'help: status' 0 "$got"
equal 'help: first line' \
	'Usage: tidyscan-each [--format=default|gcc|github] [tidyscan options] [--] FILE...' \
	"$(sed -n 1p "$scratch/got.out")"
same 'help: stderr' /dev/null "$scratch/got.err"

# --- which tidyscan runs --------------------------------------------------------

# A stand-in scanner shows which program ran and how a run that ends oddly
# counts. It writes its name and arguments, then a stderr line without a line
# feed, and ends with the status in $FAKE_STATUS.
mkdir "$scratch/fake" "$scratch/beside" "$scratch/onpath" "$scratch/alone"
cat >"$scratch/fake/tidyscan" <<'EOF'
#!/bin/sh
printf '%s\n' "$(basename -- "$(dirname -- "$0")") $*"
printf 'no line feed' >&2
exit "${FAKE_STATUS:-0}"
EOF
chmod +x "$scratch/fake/tidyscan"
cp "$scratch/fake/tidyscan" "$scratch/beside/tidyscan"
cp "$scratch/fake/tidyscan" "$scratch/onpath/tidyscan"
cp "$each" "$scratch/beside/tidyscan-each"
cp "$each" "$scratch/alone/tidyscan-each"

for fake_status in 3 127 254 200; do
	FAKE_STATUS=$fake_status TIDYSCAN=$scratch/fake/tidyscan \
		sh "$each" --accept=13 clean.txt >"$scratch/got.out" \
		2>"$scratch/got.err"
	equal "odd status $fake_status counts as 255" 255 "$?"
done
printf 'clean.txt: fake --accept=13 clean.txt\n' >"$scratch/want.out"
printf 'clean.txt: no line feed\n' >"$scratch/want.err"
same 'stand-in: arguments passed' "$scratch/want.out" "$scratch/got.out"
same 'stand-in: last stderr line completed' "$scratch/want.err" \
	"$scratch/got.err"

# find_scanner LABEL WANT PATH_VALUE SCRIPT: which directory's tidyscan
# SCRIPT runs, without TIDYSCAN set.
find_scanner() {
	out=$(unset TIDYSCAN; PATH=$3 sh "$4" clean.txt 2>/dev/null)
	equal "$1" "clean.txt: $2 clean.txt" "$out"
}
find_scanner 'tidyscan beside the script comes first' beside \
	"$scratch/onpath:/usr/bin:/bin" "$scratch/beside/tidyscan-each"
find_scanner 'tidyscan from PATH' onpath "$scratch/onpath:/usr/bin:/bin" \
	"$scratch/alone/tidyscan-each"
out=$(cd "$scratch/beside" && unset TIDYSCAN &&
	PATH=$scratch/onpath:/usr/bin:/bin sh tidyscan-each "$files/clean.txt" \
		2>/dev/null)
equal 'script run by a bare name looks on PATH' \
	"$files/clean.txt: onpath $files/clean.txt" "$out"
TIDYSCAN=$scratch/fake/tidyscan sh "$scratch/beside/tidyscan-each" clean.txt \
	>"$scratch/got.out" 2>/dev/null
equal 'TIDYSCAN overrides the one beside' 'clean.txt: fake clean.txt' \
	"$(cat "$scratch/got.out")"
(unset TIDYSCAN; PATH=/usr/bin:/bin sh "$scratch/alone/tidyscan-each" \
	clean.txt) >"$scratch/got.out" 2>"$scratch/got.err"
equal 'no tidyscan: status' 255 "$?"
printf 'tidyscan-each: cannot find tidyscan (set TIDYSCAN or put it on PATH)\n' \
	>"$scratch/want.err"
same 'no tidyscan: message' "$scratch/want.err" "$scratch/got.err"

# --- volume ---------------------------------------------------------------------

# Thousands of report lines for one file, and many files in one call.
awk 'BEGIN { for (i = 0; i < 3000; i++) printf "%c", 1 }' >many-bad.txt
run --format=gcc --maxjunk=0 many-bad.txt
equal 'many bad bytes: status' 129 "$got"
equal 'many bad bytes: lines' 3001 "$(wc -l <"$scratch/got.out" | tr -d ' ')"
equal 'many bad bytes: last bad byte' 'many-bad.txt:1:3000: bad byte 1 at offset 2999' \
	"$(sed -n 3000p "$scratch/got.out")"

mkdir many
i=0
while [ "$i" -lt 300 ]; do
	printf 'line %d\n' "$i" >"many/f$i.txt"
	i=$((i + 1))
done
printf 'x\001\n' >many/f150.txt
run many/*.txt
equal 'three hundred files: status' 1 "$got"
printf 'many/f150.txt: Bad ASCII (decimal 1) at offset 1\nmany/f150.txt: <Coordinates : line 1 ; column 2>\n' \
	>"$scratch/want.out"
same 'three hundred files: stdout' "$scratch/want.out" "$scratch/got.out"

# --- leftovers ------------------------------------------------------------------

equal 'no scratch files left behind' '' "$(ls -A "$tmp")"

finish
