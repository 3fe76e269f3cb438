# shellcheck shell=sh
# Helpers shared by the shell tests; sourced, not run.
#
# A test script counts its failures in $failures and ends with `finish`.
# Status 77 tells CTest that the test was skipped.

failures=0
checks=0
# A suite run inside a GitHub Actions step must not write the step's
# summary: --format=github would append to it.
unset GITHUB_STEP_SUMMARY

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tidyscan-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
trap 'exit 1' HUP INT TERM

skip() {
	printf 'SKIP: %s\n' "$1"
	exit 77
}

# use_scratch_git: $git is git, which runs with a home and a configuration
# of the scratch directory's own; the test is skipped without git.
use_scratch_git() {
	# shellcheck disable=SC2034 # used by the scripts that source this file
	git=$(command -v git) || skip "git is not installed"
	HOME=$scratch/home
	GIT_CONFIG_NOSYSTEM=1
	export HOME GIT_CONFIG_NOSYSTEM
	unset GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE
	mkdir -p "$HOME"
}

# commit ARGUMENT...: git commit, quiet, by a fixed author.
commit() {
	"$git" -c user.name=t -c user.email=t@t commit -q "$@"
}

# fake_failing_git SUBCOMMAND MESSAGE: $scratch/fake/git, a git that fails
# with MESSAGE and status 128 when asked for SUBCOMMAND and otherwise runs
# $git; for PATH=$scratch/fake:$PATH.
fake_failing_git() {
	mkdir -p "$scratch/fake"
	cat >"$scratch/fake/git" <<FAKE
#!/bin/sh
for argument; do
	[ "\$argument" = $1 ] && { echo '$2' >&2; exit 128; }
done
exec "$git" "\$@"
FAKE
	chmod +x "$scratch/fake/git"
}

# find_python MODULE WHY: $python is the first python3 that can import
# MODULE, the system's before the one first on PATH (which may be another
# than the one Debian's packages serve); without one the test is skipped,
# saying WHY.
find_python() {
	python=
	for candidate in /usr/bin/python3 "$(command -v python3)"; do
		if [ -x "$candidate" ] &&
			"$candidate" -c "import $1" 2>/dev/null; then
			python=$candidate
			break
		fi
	done
	[ -n "$python" ] || skip "$2"
}

fail() {
	printf 'FAIL: %s\n' "$1"
	failures=$((failures + 1))
}

# same LABEL EXPECTED_FILE ACTUAL_FILE: byte-for-byte comparison.
same() {
	checks=$((checks + 1))
	if ! cmp -s "$2" "$3"; then
		fail "$1"
		printf -- '--- expected\n'
		cat -- "$2"
		printf -- '--- actual\n'
		cat -- "$3"
		printf -- '---\n'
	fi
}

# equal LABEL EXPECTED ACTUAL: comparison of two strings.
equal() {
	checks=$((checks + 1))
	if [ "$2" != "$3" ]; then
		fail "$1: expected [$2], got [$3]"
	fi
}

# absolute PATH: PATH made absolute, for scripts that change directory.
absolute() {
	case $1 in
	/*) printf '%s\n' "$1" ;;
	*) printf '%s/%s\n' "$(pwd)" "$1" ;;
	esac
}

# run_case LABEL EXPECTED_STATUS EXPECTED_OUT EXPECTED_ERR ARGUMENT...:
# $each's output, error and status against the expected ones; run through
# $runner when set, and stopped should it hang (status 124).
runner=
run_case() {
	label=$1 want_status=$2
	printf '%s' "$3" >"$scratch/want"
	printf '%s' "$4" >"$scratch/want_err"
	shift 4
	# shellcheck disable=SC2086,SC2154 # $runner is a command and its
	# arguments; $each is set by the script that sources this file
	timeout 60 $runner "$each" "$@" >"$scratch/out" 2>"$scratch/err"
	status=$?
	same "$label: standard output" "$scratch/want" "$scratch/out"
	same "$label: standard error" "$scratch/want_err" "$scratch/err"
	equal "$label: status" "$want_status" "$status"
}

finish() {
	if [ "$failures" -ne 0 ]; then
		printf '%d of %d checks failed\n' "$failures" "$checks"
		exit 1
	fi
	printf 'all %d checks passed\n' "$checks"
	exit 0
}
