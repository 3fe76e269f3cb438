#!/bin/sh
# The README's tidyscan-each-fix hook, run by pre-commit itself on a scratch
# repository: the first run fixes the files and fails, the second, once the
# fixed files are staged, passes; a binary file is left alone.
#
#   sh precommit_fix_test.sh BUILD_DIR SOURCE_DIR

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
build=$(cd -- "$1" && pwd) || exit 1
source=$(cd -- "$2" && pwd) || exit 1

command -v pre-commit >/dev/null 2>&1 ||
	skip "pre-commit is not installed (Debian package pre-commit)"
command -v git >/dev/null 2>&1 || skip "git is not installed"

HOME=$scratch/home
PRE_COMMIT_HOME=$scratch/pre-commit-cache
XDG_CACHE_HOME=$scratch/cache
GIT_CONFIG_NOSYSTEM=1
GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
export HOME PRE_COMMIT_HOME XDG_CACHE_HOME GIT_CONFIG_NOSYSTEM \
	GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL
unset TIDYSCAN GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
PATH=$build:$PATH
mkdir -p "$HOME"

# The README's YAML block of the fixing hook.
awk '
/^## / { section = ($0 == "## pre-commit") }
section && /^```yaml$/ { block = ""; inside = 1; next }
inside && /^```$/ { inside = 0; if (index(block, "tidyscan-each-fix")) { printf "%s", block; exit } }
inside { block = block $0 "\n" }' "$source/README.md" >"$scratch/config.yaml"
grep -q 'id: tidyscan-each-fix' "$scratch/config.yaml" ||
	fail 'README: no tidyscan-each-fix configuration'

project=$scratch/project
git init -q "$project"
cd "$project" || exit 1
printf 'ok\n' >clean.txt
printf 'trailing \nblank\n\n\n' >white.txt
printf 'no end' >noeol.txt
printf 'a \000b' >nul.bin
cp "$scratch/config.yaml" .pre-commit-config.yaml
git add -A

pre-commit run --all-files --color=never >"$scratch/out1" 2>&1
status=$?
equal 'first run: pre-commit fails' 1 "$status"
grep -q 'files were modified by this hook' "$scratch/out1" ||
	fail 'first run: pre-commit did not see the files change'
equal 'white.txt fixed' "$(printf 'trailing\nblank\n')" "$(cat white.txt)"
equal 'noeol.txt fixed' 'no end' "$(cat noeol.txt)"
equal 'noeol.txt ends in a line feed' 1 "$(wc -l <noeol.txt | tr -d ' ')"
equal 'nul.bin untouched' '61200062' "$(od -An -tx1 nul.bin | tr -d ' \n')"

git add -A
pre-commit run --all-files --color=never >"$scratch/out2" 2>&1
status=$?
equal 'second run: pre-commit passes' 0 "$status"
[ "$status" -eq 0 ] || cat "$scratch/out2"
[ "$failures" -eq 0 ] || cat "$scratch/out1"
finish
