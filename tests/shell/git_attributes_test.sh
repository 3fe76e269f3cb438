#!/bin/sh
# --gitattributes against git itself: a scratch repository with nested
# .gitattributes, a macro, patterns with "/" and "**", -text and !eol, where
# what tidyscan-each makes of each file is worked out from what
# `git check-attr -a` says of it; a file git marks binary is never opened;
# a git check-attr that fails is 255 and one line.
#
#   sh git_attributes_test.sh TIDYSCAN_EACH

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")

use_scratch_git

repo=$scratch/repo
"$git" init -q "$repo" && cd "$repo" || exit 1
cat >.gitattributes <<'ATTRIBUTES'
[attr]windows text eol=crlf
*.crlf windows
*.lf eol=lf
*.bin binary
docs/**/*.txt -text
/rooted.txt eol=crlf
*.u16 working-tree-encoding=UTF-16LE
gen/** linguist-generated
vendor/* linguist-vendored=true
ATTRIBUTES
mkdir -p docs/a sub/deep/x gen vendor
cat >sub/.gitattributes <<'ATTRIBUTES'
*.crlf !eol
deep/** eol=crlf
*.lf -eol
ATTRIBUTES
# Every file but the UTF-16 one holds a line that ends in CR LF: clean
# where eol=crlf, a bad byte 13 elsewhere.
for name in a.crlf a.lf plain.txt rooted.txt sub/rooted.txt sub/a.crlf \
	sub/b.lf sub/deep/x/z.txt docs/y.txt docs/a/y.txt docs/a/y.md \
	gen/g.txt vendor/v.txt vendor/sub.txt a.bin fifo.bin; do
	printf 'a\r\n' >"$name"
done
printf 'a\000\r\000\n\000' >e.u16
"$git" add . 2>/dev/null &&
	"$git" -c user.name=t -c user.email=t@t commit -q -m files || exit 1
# Two files git marks binary that cannot be read: one that may not be
# opened, and a FIFO in place of the tracked file, which an open would show
# as no regular file.
chmod 000 a.bin
rm fifo.bin && mkfifo fifo.bin

# What git says, mapped as the man page's table has it.
expected() {
	"$git" ls-files | while read -r name; do
		case $name in .gitattributes | */.gitattributes) continue ;; esac
		says=$("$git" check-attr -a -- "$name" | sed "s|^$name: ||")
		reason=
		if printf '%s\n' "$says" | grep -qx 'binary: set\|text: unset'; then
			reason=gitattributes
		elif printf '%s\n' "$says" | grep -qix 'working-tree-encoding: utf-16.*'; then
			reason=utf-16
		elif [ "$1" = generated ] &&
			printf '%s\n' "$says" | grep -qx 'linguist-generated: \(set\|true\)'; then
			reason=generated
		elif [ "$1" = generated ] &&
			printf '%s\n' "$says" | grep -qx 'linguist-vendored: \(set\|true\)'; then
			reason=vendored
		fi
		if [ -n "$reason" ]; then
			printf '{"type":"skipped","file":{"text":"%s"},"reason":"%s"}\n' "$name" "$reason"
		elif printf '%s\n' "$says" | grep -qx 'eol: crlf'; then
			printf '{"type":"file","file":{"text":"%s"},"status":0}\n' "$name"
		else
			printf '{"type":"bad_byte","file":{"text":"%s"},"value":13,"offset":1,"line":1,"column":2}\n' "$name"
			printf '{"type":"file","file":{"text":"%s"},"status":1}\n' "$name"
		fi
	done
}

# ours OPTION...: the records but the run's end, the .gitattributes files
# left out.
ours() {
	timeout 60 "$each" --format=json --exclude=.gitattributes "$@" . \
		>"$scratch/ours" 2>"$scratch/ours_err"
	printf '%s\n' "$?" >"$scratch/ours_status"
	grep -v '"type":"end"' "$scratch/ours"
}

expected >"$scratch/git_says"
# The mapping must have something to tell apart: each kind is there.
for kind in '"reason":"gitattributes"' '"reason":"utf-16"' '"status":0' '"status":1'; do
	grep -q "$kind" "$scratch/git_says" || fail "git's answers hold no $kind"
done
grep -q '"text":"a.bin"},"reason":"gitattributes"' "$scratch/git_says" ||
	fail "git does not mark a.bin binary"
for jobs in 1 4; do
	ours --gitattributes -j"$jobs" >"$scratch/got"
	same "--gitattributes -j$jobs against git check-attr -a" "$scratch/git_says" "$scratch/got"
	same "--gitattributes -j$jobs: no message" /dev/null "$scratch/ours_err"
	equal "--gitattributes -j$jobs: status" 1 "$(cat "$scratch/ours_status")"
done
expected generated >"$scratch/git_says_generated"
grep -q '"reason":"generated"' "$scratch/git_says_generated" &&
	grep -q '"reason":"vendored"' "$scratch/git_says_generated" ||
	fail "git's answers hold no generated or vendored file"
ours --gitattributes --skip-generated >"$scratch/got"
same "--skip-generated against git check-attr -a" "$scratch/git_says_generated" "$scratch/got"

# Without the option, nothing of it counts: the FIFO is no regular file.
ours >"$scratch/got"
grep -q '"text":"fifo.bin"},"reason":"not-regular"' "$scratch/got" ||
	grep -q '"text":"fifo.bin"' "$scratch/ours_err" ||
	fail "without --gitattributes the FIFO is looked at"
grep -q '"text":"sub/deep/x/z.txt"},"status":1' "$scratch/got" ||
	fail "without --gitattributes eol=crlf counts"

# --editorconfig asks git too, unless --no-gitattributes.
if "$each" --editorconfig --version >/dev/null 2>&1; then
	ours --editorconfig >"$scratch/got"
	same "--editorconfig reads .gitattributes" "$scratch/git_says" "$scratch/got"
	ours --editorconfig --no-gitattributes >"$scratch/got_plain"
	ours >"$scratch/got"
	same "--editorconfig --no-gitattributes" "$scratch/got" "$scratch/got_plain"
fi

# Where .gitattributes and .editorconfig disagree about line ends, the
# attributes count, and --verbose says so, each such file once.
if "$each" --editorconfig --version >/dev/null 2>&1; then
	both=$scratch/both
	"$git" init -q "$both" && cd "$both" || exit 1
	printf '*.bat text eol=crlf\n*.sh eol=lf\n' >.gitattributes
	printf 'root = true\n[*]\nend_of_line = lf\n[*.sh]\nend_of_line = crlf\n' >.editorconfig
	printf 'a\r\n' >run.bat
	printf 'a\n' >plain.sh
	printf 'a\r\n' >other.txt
	"$git" add . 2>/dev/null || exit 1
	run_case "--verbose, attributes over .editorconfig" 1 \
		'{"type":"file","file":{"text":".editorconfig"},"status":0}
{"type":"file","file":{"text":".gitattributes"},"status":0}
{"type":"bad_byte","file":{"text":"other.txt"},"value":13,"offset":1,"line":1,"column":2}
{"type":"file","file":{"text":"other.txt"},"status":1}
{"type":"file","file":{"text":"plain.sh"},"status":0}
{"type":"file","file":{"text":"run.bat"},"status":0}
{"type":"end","files":5,"checked":5,"skipped":0,"status":1}
' "plain.sh: line ends by .gitattributes' eol=lf over end_of_line = crlf in .editorconfig
run.bat: line ends by .gitattributes' eol=crlf over end_of_line = lf in .editorconfig
" --format=json --editorconfig --verbose .
	cd "$repo" || exit 1
fi

# git's whitespace rules as the attribute names them, against git's own
# check of the same files (git diff --check from the empty tree), and a lone
# line feed where eol=crlf.
ws=$scratch/whitespace
"$git" init -q "$ws" && cd "$ws" || exit 1
cat >.gitattributes <<'ATTRIBUTES'
*.bat text eol=crlf
*.trail whitespace=trailing-space
*.tabs whitespace=tab-in-indent,-blank-at-eof
*.none -whitespace
*.all whitespace
ATTRIBUTES
printf 'a\r\nb\n' >x.bat
for name in a.trail b.tabs c.none d.all; do
	printf 'a \n\tb\n  \tc\n\n' >"$name"
done
"$git" add . 2>/dev/null || exit 1
empty=$("$git" hash-object -t tree /dev/null)
"$git" diff --cached --check "$empty" -- . ':!.gitattributes' |
	sed -n 's/^\([^:]*\):\([0-9]*\): .*/\1:\2/p' | sort -u >"$scratch/git_ws"
[ -s "$scratch/git_ws" ] || fail "git's check finds nothing"
# space-before-tab without indent-with-non-tab is no rule of ours (the man
# page says so): git's default finds line 3 of a.trail, and we do not.
grep -qx 'a.trail:3' "$scratch/git_ws" || fail "git finds no space before a tab"
grep -vx 'a.trail:3' "$scratch/git_ws" >"$scratch/git_ws_ours" &&
	mv "$scratch/git_ws_ours" "$scratch/git_ws"
timeout 60 "$each" --format=json --maxjunk=0 --gitattributes . >"$scratch/out" 2>"$scratch/err"
grep -v '"type":"line_end"' "$scratch/out" |
	sed -n 's/^{"type":"[a-z_]*","file":{"text":"\([^"]*\)"},"value":[0-9]*,"offset":[0-9]*,"line":\([0-9]*\),.*/\1:\2/p' |
	grep -v '^x.bat:' | sort -u >"$scratch/our_ws"
same "whitespace= against git diff --check" "$scratch/git_ws" "$scratch/our_ws"
grep -q '"type":"line_end","file":{"text":"x.bat"},"value":10,"offset":4,"line":2' "$scratch/out" ||
	fail "eol=crlf: the lone line feed"
cd "$repo" || exit 1

run_case "--gitattributes and --no-gitattributes" 255 "" \
	"tidyscan-each: --gitattributes and --no-gitattributes exclude each other
" --gitattributes --no-gitattributes .
run_case "--skip-generated alone" 255 "" \
	"tidyscan-each: --skip-generated needs --gitattributes (or --editorconfig)
" --skip-generated .

# Several gits at once, one for each four threads: the names go to them 128
# at a time, and each answer must come back to its own name. In 600 files
# whose attributes change from name to name and from one directory to the
# next, -j16 (four gits) says what git check-attr says, as -j1 (one) does.
many=$scratch/many
"$git" init -q "$many" && cd "$many" || exit 1
printf '*.bin binary\n*1.txt eol=crlf\nd3*/** -text\n' >.gitattributes
directory=0
while [ "$directory" -lt 20 ]; do
	mkdir "d$directory"
	name=0
	while [ "$name" -lt 30 ]; do
		case $((name % 7)) in 0) suffix=bin ;; *) suffix=txt ;; esac
		printf 'a\r\n' >"d$directory/f$name.$suffix"
		name=$((name + 1))
	done
	directory=$((directory + 1))
done
"$git" add . || exit 1
"$git" ls-files | grep -v '^\.gitattributes$' |
	"$git" check-attr --stdin binary text eol | awk -F': ' '
	function record() {
		if (binary == "set" || text == "unset")
			printf "{\"type\":\"skipped\",\"file\":{\"text\":\"%s\"},\"reason\":\"gitattributes\"}\n", name
		else if (eol == "crlf")
			printf "{\"type\":\"file\",\"file\":{\"text\":\"%s\"},\"status\":0}\n", name
		else {
			printf "{\"type\":\"bad_byte\",\"file\":{\"text\":\"%s\"},\"value\":13,\"offset\":1,\"line\":1,\"column\":2}\n", name
			printf "{\"type\":\"file\",\"file\":{\"text\":\"%s\"},\"status\":1}\n", name
		}
	}
	$1 != name { if (name != "") record(); name = $1 }
	$2 == "binary" { binary = $3 } $2 == "text" { text = $3 } $2 == "eol" { eol = $3 }
	END { record() }' >"$scratch/git_says"
for kind in '"reason":"gitattributes"' '"status":0' '"status":1'; do
	grep -q "$kind" "$scratch/git_says" || fail "git's answers hold no $kind"
done
for jobs in 1 16; do
	ours --gitattributes -j"$jobs" >"$scratch/got"
	same "600 files -j$jobs against git check-attr" "$scratch/git_says" "$scratch/got"
	same "600 files -j$jobs: no message" /dev/null "$scratch/ours_err"
done

# A git check-attr that fails: its own words, every file it left unanswered
# not checked, and after them the operand's record and one line of ours, as
# for git ls-files.
small=$scratch/small
"$git" init -q "$small" && cd "$small" || exit 1
printf 'ok\n' >a.txt && printf 'ok\n' >b.txt && "$git" add . || exit 1
fake_failing_git check-attr 'fatal: attributes broken'
runner="env PATH=$scratch/fake:$PATH"
for jobs in 1 4 16; do
	run_case "git check-attr failing -j$jobs" 255 '{"type":"error","file":{"text":"a.txt"},"message":"git check-attr failed"}
{"type":"file","file":{"text":"a.txt"},"status":255}
{"type":"error","file":{"text":"b.txt"},"message":"git check-attr failed"}
{"type":"file","file":{"text":"b.txt"},"status":255}
{"type":"error","file":{"text":"."},"message":"git check-attr failed"}
{"type":"file","file":{"text":"."},"status":255}
{"type":"end","files":3,"checked":0,"skipped":0,"status":255}
' "fatal: attributes broken
tidyscan-each: .: git check-attr failed
" --format=json --gitattributes -j"$jobs" .
done
runner=

# A .gitattributes that is no regular file would stop git (a FIFO) or feed
# it without end (a device): git is not asked about the names below it,
# which are not checked, and the run ends.
hostile=$scratch/hostile
"$git" init -q "$hostile" && cd "$hostile" || exit 1
mkdir -p d/e && printf 'ok\n' >a.txt && printf 'ok\n' >d/e/b.txt
"$git" add . && "$git" -c user.name=t -c user.email=t@t commit -qm a || exit 1
mkfifo d/.gitattributes
timeout 20 "$each" --format=json --gitattributes . >"$scratch/out" 2>"$scratch/err"
equal "a FIFO .gitattributes: status" 255 "$?"
printf '%s\n' '{"type":"file","file":{"text":"a.txt"},"status":0}' \
	'{"type":"error","file":{"text":"d/e/b.txt"},"message":"./d/.gitattributes is not a regular file"}' \
	'{"type":"file","file":{"text":"d/e/b.txt"},"status":255}' \
	'{"type":"end","files":2,"checked":1,"skipped":0,"status":255}' >"$scratch/want"
same "a FIFO .gitattributes: standard output" "$scratch/want" "$scratch/out"
rm d/.gitattributes && mkfifo .git/info/attributes
timeout 20 "$each" --gitattributes . >"$scratch/out" 2>"$scratch/err"
equal "a FIFO info/attributes: status" 255 "$?"
printf '%s\n' 'a.txt: ./.git/info/attributes is not a regular file' \
	'd/e/b.txt: ./.git/info/attributes is not a regular file' >"$scratch/want"
same "a FIFO info/attributes: standard error" "$scratch/want" "$scratch/err"
# The repository's configuration may name the file too.
rm .git/info/attributes && mkfifo "$scratch/attributes-fifo"
"$git" config core.attributesFile "$scratch/attributes-fifo"
timeout 20 "$each" --gitattributes . >/dev/null 2>"$scratch/err"
equal "a FIFO core.attributesFile: status" 255 "$?"
printf '%s\n' "a.txt: $scratch/attributes-fifo is not a regular file" \
	"d/e/b.txt: $scratch/attributes-fifo is not a regular file" >"$scratch/want"
same "a FIFO core.attributesFile: standard error" "$scratch/want" "$scratch/err"
cd "$repo" || exit 1

finish
