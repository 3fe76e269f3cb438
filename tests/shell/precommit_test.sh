#!/bin/sh
# The pre-commit hook, run by pre-commit itself on a scratch repository with
# awkward files: as the README's and tidyscan(1)'s "repo: local"
# configurations, and from a clone of this repository pinned to a commit
# hash, as the README's remote configuration. Each must fail on exactly the
# files with findings, show every finding in one run of tidyscan-each, and
# pass once they are fixed or accepted.
#
#   sh precommit_test.sh BUILD_DIR SOURCE_DIR
#
# BUILD_DIR holds the tidyscan and tidyscan-each under test; it goes first
# on PATH, since the hook's "language: system" entry is looked up there.

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
build=$(cd -- "$1" && pwd) || exit 1
source=$(cd -- "$2" && pwd) || exit 1

command -v pre-commit >/dev/null 2>&1 ||
	skip "pre-commit is not installed (Debian package pre-commit)"
command -v git >/dev/null 2>&1 || skip "git is not installed"

# Nothing from the user's own setup: a scratch home, no system git
# configuration, pre-commit's clones in the scratch directory.
HOME=$scratch/home
PRE_COMMIT_HOME=$scratch/pre-commit-cache
XDG_CACHE_HOME=$scratch/cache
GIT_CONFIG_NOSYSTEM=1
GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
GIT_CONFIG_COUNT=2
GIT_CONFIG_KEY_0=init.defaultBranch GIT_CONFIG_VALUE_0=main
GIT_CONFIG_KEY_1=safe.directory GIT_CONFIG_VALUE_1='*'
export HOME PRE_COMMIT_HOME XDG_CACHE_HOME GIT_CONFIG_NOSYSTEM \
	GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL \
	GIT_CONFIG_COUNT GIT_CONFIG_KEY_0 GIT_CONFIG_VALUE_0 GIT_CONFIG_KEY_1 \
	GIT_CONFIG_VALUE_1
unset TIDYSCAN GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
PATH=$build:$PATH
mkdir -p "$HOME"

# Without a network where one can be taken away, to show that none is
# needed.
offline=
if unshare -n true 2>/dev/null; then
	offline='unshare -n'
fi

# The YAML block of the README's pre-commit section that contains TEXT.
readme_config() {
	awk -v want="$1" '
	/^## / { section = ($0 == "## pre-commit") }
	section && /^```yaml$/ { block = ""; inside = 1; next }
	inside && /^```$/ { inside = 0; if (index(block, want)) { printf "%s", block; exit } }
	inside { block = block $0 "\n" }' "$source/README.md"
}

# The example of tidyscan(1) that contains TEXT, as a configuration: the
# list of repositories under "repos:", with roff's escapes undone.
man_config() {
	printf 'repos:\n'
	awk -v want="$1" '
	/^\.EX$/ { block = ""; inside = 1; next }
	inside && /^\.EE$/ { inside = 0; if (index(block, want)) { printf "%s", block; exit } }
	inside { block = block $0 "\n" }' "$source/man/tidyscan.1" |
		sed 's/\\-/-/g'
}

# A clone of this repository with the hook file of the source tree
# committed, so that a commit hash names it.
hooks=$scratch/tidyscan
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
	git clone -q "$source" "$hooks" || fail 'git clone of the source tree'
else
	git init -q "$hooks"
fi
cp "$source/.pre-commit-hooks.yaml" "$hooks/" &&
	git -C "$hooks" add .pre-commit-hooks.yaml &&
	{ git -C "$hooks" diff --cached --quiet ||
		git -C "$hooks" commit -q -m 'Hook file of the source tree'; } ||
	fail 'commit of the hook file'
rev=$(git -C "$hooks" rev-parse HEAD)

readme_config 'repo: local' >"$scratch/local.yaml"
man_config 'repo: local' >"$scratch/man-local.yaml"
grep -q 'repo: local' "$scratch/man-local.yaml" ||
	fail 'tidyscan(1): no "repo: local" configuration'
readme_config 'pass_filenames: false' >"$scratch/one-run.yaml"
grep -q '^ *args: \[.*, \.\]$' "$scratch/one-run.yaml" ||
	fail 'README: no one-run configuration with a directory operand'
readme_config 'rev:' | sed "s|repo: <.*>|repo: $hooks|; s|rev: <.*>|rev: $rev|" \
	>"$scratch/remote.yaml"
grep -q "rev: $rev" "$scratch/remote.yaml" ||
	fail 'README: no remote configuration with "rev: <...>" to fill in'
grep -q 'repo: local' "$scratch/local.yaml" ||
	fail 'README: no "repo: local" configuration'
# The remote one without its args: the hook's own default.
grep -v '^ *args:' "$scratch/remote.yaml" >"$scratch/remote-default.yaml"

project=$scratch/project
nl='
'
lf_name="lf${nl}name.txt"
git init -q "$project"
cd "$project" || exit 1
printf 'ok\n' >clean.txt
printf 'one\r\ntwo\r\n' >crlf.txt
printf 'a\000b\n' >nul.bin
printf 'no end' >noeol.txt
printf 'dash\033\n' >-x
printf 'fine\n' >'with space.txt'
printf 'x' >"$lf_name"
ln -s crlf.txt link.txt
# A nested repository, added as a gitlink like a submodule.
git init -q sub && printf 'sub\r\n' >sub/inner.txt && git -C sub add . &&
	git -C sub commit -q -m sub
git add -A 2>/dev/null || fail 'git add'
equal 'fixture: sub is a gitlink' 160000 "$(git ls-files -s sub | cut -c1-6)"
equal 'fixture: link.txt is a symbolic link' 120000 \
	"$(git ls-files -s link.txt | cut -c1-6)"

# run CONFIG: pre-commit on every tracked file with that configuration;
# leaves the status in $status, the hook's own lines, sorted, in
# $scratch/findings (the lines after pre-commit's header) and the names
# that they are about, in the order of the lines, in $order.
run() {
	cp "$scratch/$1" .pre-commit-config.yaml
	git add .pre-commit-config.yaml
	$offline pre-commit run --all-files --color=never >"$scratch/out" 2>&1
	status=$?
	awk 'body && NF { print } /^- exit code: / { body = 1 }' \
		"$scratch/out" >"$scratch/lines"
	LC_ALL=C sort "$scratch/lines" >"$scratch/findings"
	order=$(sed 's/: .*//' "$scratch/lines" | uniq | tr '\n' ' ')
}

# One tidyscan-each for all the files (require_serial), as git lists them:
# pre-commit shuffles the files of any other hook and splits them among
# several processes, whose statuses it does not combine.
in_order="-x 'lf'\$'\\n''name.txt' noeol.txt nul.bin "

# expect LABEL STATUS [FINDINGS...]: pre-commit's status, and the hook's
# lines, those of the functions named (none: no line at all).
expect() {
	label=$1
	want_status=$2
	shift 2
	for lines in "$@"; do "$lines"; done | LC_ALL=C sort >"$scratch/want"
	before=$failures
	equal "$label: pre-commit status" "$want_status" "$status"
	if [ "$want_status" -eq 0 ]; then
		grep -q '^tidyscan\.*Passed$' "$scratch/out" ||
			fail "$label: the hook did not pass"
	fi
	same "$label: findings" "$scratch/want" "$scratch/findings"
	[ "$failures" -eq "$before" ] || cat "$scratch/out"
}

# Every finding but the carriage returns, which the README's configurations
# accept. The name holding a line feed stands quoted, as ls's shell-escape
# style writes it, on one line.
findings_but_crlf() {
	cat <<EOF
-x: Bad ASCII (decimal 27) at offset 4
-x: <Coordinates : line 1 ; column 5>
'lf'\$'\\n''name.txt': <file> is NOEOL
noeol.txt: <file> is NOEOL
nul.bin: Bad ASCII (decimal 0) at offset 1
nul.bin: <Coordinates : line 1 ; column 2>
EOF
}
crlf_findings() {
	printf '%s\n' 'crlf.txt: Bad ASCII (decimal 13) at offset 3' \
		'crlf.txt: <Coordinates : line 1 ; column 4>'
}

run local.yaml
expect 'README local configuration' 1 findings_but_crlf
grep -qx -- '- exit code: 129' "$scratch/out" ||
	fail 'README local configuration: hook exit code is not 129'
equal 'README local configuration: one run in order' "$in_order" "$order"
run man-local.yaml
expect 'tidyscan(1) local configuration' 1 findings_but_crlf
equal 'tidyscan(1) local configuration: one run in order' "$in_order" \
	"$order"
run remote.yaml
expect "README remote configuration at $rev" 1 findings_but_crlf
equal "README remote configuration at $rev: one run in order" "$in_order" \
	"$order"
run remote-default.yaml
expect 'remote hook with its default arguments' 1 findings_but_crlf \
	crlf_findings

# The one-run configuration: one tidyscan-each over the directory, with
# what the same command writes by itself.
run one-run.yaml
(tidyscan-each --accept=13 . >"$scratch/direct" 2>&1)
direct_status=$?
LC_ALL=C sort "$scratch/direct" >"$scratch/want"
same 'README one-run configuration: the lines of one direct run' \
	"$scratch/want" "$scratch/findings"
grep -qx -- "- exit code: $direct_status" "$scratch/out" ||
	fail "README one-run configuration: hook exit code is not $direct_status"
equal 'README one-run configuration: pre-commit status' 1 "$status"

# Fixed files: both README configurations pass; without --accept=13 only
# the CRLF file is left.
printf 'dash\n' >-x
printf 'a b\n' >nul.bin
printf 'no end\n' >noeol.txt
printf 'x\n' >"$lf_name"
git add -A
run local.yaml
expect 'README local configuration, fixed' 0
run man-local.yaml
expect 'tidyscan(1) local configuration, fixed' 0
run remote.yaml
expect 'README remote configuration, fixed' 0
run remote-default.yaml
expect 'remote hook with its default arguments, fixed' 1 crlf_findings

finish
