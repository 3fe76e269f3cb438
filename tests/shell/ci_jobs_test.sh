#!/bin/sh
# The README's CI jobs (GitHub annotations, GitHub code scanning, GitLab code
# quality), parsed as YAML and run by ci_jobs.py with the built
# tidyscan-each on a scratch repository that holds what "git ls-files" lists
# beside regular files: a symbolic link to a directory and a submodule.
# With findings, clean, with an index git cannot read, and on a clone of
# this repository, which passes: the statuses of the steps and jobs, what
# they write, and the documents they leave, read as JSON.
#
#   sh ci_jobs_test.sh TIDYSCAN_EACH SOURCE_DIR

# shellcheck source=tests/shell/lib.sh
. "$(dirname -- "$0")/lib.sh"
each=$(absolute "$1")
jobs=$(cd -- "$(dirname -- "$0")" && pwd)/ci_jobs.py
readme=$(absolute "$2")/README.md

command -v git >/dev/null 2>&1 || skip "git is not installed"
command -v bash >/dev/null 2>&1 || skip "bash is not installed"
command -v python3 >/dev/null 2>&1 || skip "python3 is not installed"
python3 -c 'import yaml' 2>/dev/null ||
	skip "python3 cannot import yaml (Debian package python3-yaml)"

HOME=$scratch/home
GIT_CONFIG_NOSYSTEM=1
GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.org
GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.org
export HOME GIT_CONFIG_NOSYSTEM GIT_AUTHOR_NAME GIT_AUTHOR_EMAIL \
	GIT_COMMITTER_NAME GIT_COMMITTER_EMAIL
unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GITHUB_OUTPUT
mkdir -p "$HOME"

repo=$scratch/repo
git init -q "$repo" && cd "$repo" || exit 1
printf 'ok\n' >clean.txt
printf 'a\001b\n' >'two words.txt'
printf '\211PNG\r\n\032\n\000\000\000\rIHDR' >logo.png
mkdir docs && printf 'doc caf\303\251\n' >docs/a.txt
ln -s docs link
git init -q sub && printf 'sub\n' >sub/inner.txt && git -C sub add . &&
	git -C sub commit -q -m sub
git add -A 2>/dev/null || fail 'git add'
equal 'fixture: link is a symbolic link' 120000 \
	"$(git ls-files -s link | cut -c1-6)"
equal 'fixture: sub is a gitlink' 160000 "$(git ls-files -s sub | cut -c1-6)"

# run_jobs LABEL [DIRECTORY]: the transcript of every job run in DIRECTORY
# (the repository) against $scratch/want. git's own messages vary with its
# version; only their start counts.
run_jobs() {
	dir=${2:-$repo}
	rm -f "$dir/tidyscan.sarif" "$dir/gl-code-quality-report.json"
	python3 "$jobs" "$readme" "$each" "$dir" >"$scratch/raw" 2>&1
	equal "ci_jobs.py status ($1)" 0 "$?"
	sed 's/^\(  stderr: fatal:\) .*/\1 .../' "$scratch/raw" >"$scratch/got"
	same "the jobs' transcript ($1)" "$scratch/want" "$scratch/got"
}

# With findings (the first bad byte of each file, as --maxjunk=1 is the
# default; the PNG is binary and passed over, the UTF-8 text passes): the
# annotation job fails on the one file with a bad byte; the code scanning
# job uploads every finding and then fails with the status that the check
# kept; the GitLab job fails and its report holds every finding.
cat >"$scratch/want" <<'EOF'
== GitHub Actions: annotations
job plain-text
step Check that tracked files are plain text
  status 1
  stdout: ::error file=two words.txt,line=1,col=2::bad byte 1 at offset 1
job plain-text: failed
== GitHub Actions: code scanning
job plain-text
step Check that tracked files are plain text
  status 0
  output status=1
step Upload the findings (if: always())
  security-events: write
  SARIF 2.1.0, 1 runs
  bad-byte two%20words.txt line 1
step Fail on findings
  status 1
job plain-text: failed
== GitLab CI: code quality
job plain-text, artifacts when: always
  status 1
job plain-text: failed
  code quality report, 1 issues
  major bad-byte two words.txt line 1
EOF
run_jobs 'with findings'

# Clean: every job passes, with empty documents.
printf 'ab\n' >'two words.txt'
printf 'png\n' >logo.png
git add -u
cat >"$scratch/want" <<'EOF'
== GitHub Actions: annotations
job plain-text
step Check that tracked files are plain text
  status 0
job plain-text: passed
== GitHub Actions: code scanning
job plain-text
step Check that tracked files are plain text
  status 0
  output status=0
step Upload the findings (if: always())
  security-events: write
  SARIF 2.1.0, 1 runs
step Fail on findings
  status 0
job plain-text: passed
== GitLab CI: code quality
job plain-text, artifacts when: always
  status 0
job plain-text: passed
  code quality report, 0 issues
EOF
run_jobs clean

# Where git ls-files fails (an index it cannot read), every job fails with
# status 255, rather than passing on an empty list.
cp "$scratch/want" "$scratch/want-clean"
cp .git/index "$scratch/index" && printf 'not an index' >.git/index
cat >"$scratch/want" <<'EOF'
== GitHub Actions: annotations
job plain-text
step Check that tracked files are plain text
  status 255
  stdout: ::error file=.,line=1::could not be checked: git ls-files failed
  stderr: fatal: ...
  stderr: tidyscan-each: .: git ls-files failed
job plain-text: failed
== GitHub Actions: code scanning
job plain-text
step Check that tracked files are plain text
  status 0
  stderr: fatal: ...
  stderr: tidyscan-each: .: git ls-files failed
  output status=255
step Upload the findings (if: always())
  security-events: write
  SARIF 2.1.0, 1 runs
  not-checked . line 1
step Fail on findings
  status 255
job plain-text: failed
== GitLab CI: code quality
job plain-text, artifacts when: always
  status 255
  stderr: fatal: ...
  stderr: tidyscan-each: .: git ls-files failed
job plain-text: failed
  code quality report, 1 issues
  critical not-checked . line 1
EOF
run_jobs 'an index git cannot read'
cp "$scratch/index" .git/index

# This repository, as committed, passes every job as written: its fixtures
# and fuzz inputs are declared in its .gitattributes.
if git -C "$2" rev-parse --git-dir >/dev/null 2>&1; then
	git clone -q "$2" "$scratch/self" || fail 'git clone of the source tree'
	cp "$scratch/want-clean" "$scratch/want"
	run_jobs 'this repository' "$scratch/self"
else
	echo 'note: the source tree is no git repository; its own run left out'
fi

finish
