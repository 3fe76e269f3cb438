# Cases for the bash completion; run by completion_test.sh.
# shellcheck shell=bash

script=$1
[[ $script == /* ]] || script=$PWD/$script
# The programs, when given: what completion offers is then held against
# what their usage texts name.
tidyscan_binary=${2:-}
each_binary=${3:-}
failures=0
checks=0
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tidyscan-test.XXXXXX") || exit 1
trap 'rm -rf -- "$scratch"' EXIT
cd "$scratch" || exit 1
touch -- notes.txt 'two words.txt' --odd
mkdir sub

# complete EXPECTED WORD...: completes the last WORD, as bash would split
# the line (so "--format=g" arrives as "--format" "=" "g"); EXPECTED is the
# sorted candidates joined by "|".
complete_case() {
    local expected=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    # The line as typed: no blanks around an "=" that bash split at.
    local word previous=
    COMP_LINE=
    for word; do
        if [[ -n $COMP_LINE && $word != = && $previous != = ]]; then
            COMP_LINE+=' '
        fi
        COMP_LINE+=$word
        previous=$word
    done
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tidyscan_complete
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd '|' -)
    checks=$((checks + 1))
    if [[ $got != "$expected" ]]; then
        printf 'FAIL (%s): [%s]: expected [%s], got [%s]\n' "$mode" "$*" \
            "$expected" "$got"
        failures=$((failures + 1))
    fi
}

run_cases() {
    # Options of tidyscan, and what is used up or excluded.
    complete_case '--accept=|--maxjunk=|--quiet|--summary' tidyscan --
    complete_case '--accept=' tidyscan --a
    complete_case '--accept=' tidyscan --summary --
    complete_case '--maxjunk=|--quiet|--summary' tidyscan --accept = 13 --
    complete_case '' tidyscan --accept = 13 --quiet --s
    complete_case '' tidyscan --o
    # No guesses for numbers.
    complete_case '' tidyscan --maxjunk = ''
    # Files, also after options and with spaces; a name like an option
    # is not offered when a dash is typed (it would read as a path anyway).
    complete_case 'notes.txt' tidyscan no
    complete_case 'two words.txt' tidyscan --quiet tw
    complete_case 'sub' tidyscan s
    # tidyscan-each: its own options and format values, options anywhere
    # before "--", files only after it.
    local each_options='--|--accept=|--crlf|--editorconfig|--exclude=|--files0-from=|--format=|--help'
    each_options+='|--jobs=|--maxjunk=|--no-git|--quiet|--skip-binary|--skip-non-regular|--summary'
    each_options+='|--utf8|--version'
    # The layout options, --hidden-unicode, git's, --declared, --stats and
    # the fixer's, in sorted order among the others.
    each_options=$(tr '|' '\n' <<<"$each_options|--latin1|--trailing-whitespace|--blank-at-eof|--eol=|--final-newline=|--bom=|--max-line-length=|--indent=|--tab-width=|--hidden-unicode|--editorconfig-above|--gitattributes|--no-gitattributes|--skip-generated|--staged|--changed-since=|--merge-base|--changed-lines|--verbose|--declared|--stats|--fix|--dry-run|--fix-through-links|--fix-patches|--fix-max-size=" | LC_ALL=C sort | paste -sd '|' -)
    complete_case "$each_options" tidyscan-each --
    complete_case 'codeclimate|default|gcc|github|json|sarif' \
        tidyscan-each --format = ''
    complete_case 'gcc|github' tidyscan-each --format = g
    complete_case 'json' tidyscan-each --format = j
    complete_case '--|--accept=|--blank-at-eof|--bom=|--changed-lines|--changed-since=|--crlf|--declared|--dry-run|--editorconfig|--editorconfig-above|--eol=|--exclude=|--files0-from=|--final-newline=|--fix|--fix-max-size=|--fix-patches|--fix-through-links|--gitattributes|--help|--hidden-unicode|--indent=|--jobs=|--latin1|--max-line-length=|--maxjunk=|--merge-base|--no-git|--no-gitattributes|--quiet|--skip-binary|--skip-generated|--skip-non-regular|--staged|--stats|--summary|--tab-width=|--trailing-whitespace|--utf8|--verbose|--version' \
        tidyscan-each --format = gcc --
    complete_case '--skip-binary|--skip-generated|--skip-non-regular|--staged|--stats|--summary' tidyscan-each notes.txt --s
    complete_case '--|--accept=|--blank-at-eof|--bom=|--changed-lines|--changed-since=|--crlf|--declared|--dry-run|--editorconfig|--editorconfig-above|--eol=|--exclude=|--files0-from=|--final-newline=|--fix|--fix-max-size=|--fix-patches|--fix-through-links|--format=|--gitattributes|--help|--hidden-unicode|--indent=|--latin1|--max-line-length=|--merge-base|--no-git|--no-gitattributes|--skip-binary|--skip-generated|--skip-non-regular|--staged|--stats|--tab-width=|--trailing-whitespace|--utf8|--verbose|--version' \
        tidyscan-each --summary -j 4 --
    # --exclude= may be given again; its pattern is not guessed.
    complete_case '--editorconfig|--editorconfig-above|--eol=|--exclude=' tidyscan-each --exclude = '*.c' --e
    complete_case '--editorconfig-above|--eol=|--exclude=' tidyscan-each --editorconfig --e
    complete_case '' tidyscan-each --exclude = ''
    complete_case '--crlf' tidyscan-each --utf8 --cr
    complete_case '--utf8' tidyscan-each --crlf --u
    complete_case '' tidyscan-each notes.txt --o
    complete_case '--no-git|--no-gitattributes' tidyscan-each --n
    complete_case '--no-gitattributes' tidyscan-each --no-git --n
    complete_case '--odd' tidyscan-each -- --o
    complete_case '--odd' tidyscan-each --quiet -- notes.txt --o
    complete_case 'notes.txt' /usr/bin/tidyscan-each --summary no
    # No guesses for a number of jobs; a name list is a file or "-".
    complete_case '' tidyscan-each -j ''
    complete_case '' tidyscan-each --jobs = ''
    complete_case 'notes.txt' tidyscan-each --files0-from = no
    complete_case '-|--odd' tidyscan-each --files0-from = -
    complete_case '' tidyscan-each --files0-from = - no
    complete_case '--files0-from=|--final-newline=|--fix|--fix-max-size=|--fix-patches|--fix-through-links' tidyscan-each --fi
    # The words of the layout options; no guesses for their numbers.
    complete_case 'crlf|lf|same' tidyscan-each --eol = ''
    complete_case 'forbid' tidyscan-each --final-newline = f
    complete_case 'forbid|require' tidyscan-each --bom = ''
    complete_case 'space|tab' tidyscan-each --indent = ''
    complete_case '' tidyscan-each --max-line-length = ''
    complete_case '' tidyscan-each --tab-width = ''
}

# in_step PROGRAM BINARY USAGE_STREAM: the options completion offers for
# "PROGRAM --" (with "=" dropped, and "--" itself) are those the usage text
# names, so an option added to the program cannot be left out here.
in_step() {
    local program=$1 binary=$2 stream=$3
    COMP_WORDS=("$program" --)
    COMP_CWORD=1
    COMP_LINE="$program --"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _tidyscan_complete
    local offered named
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | sed 's/=$//' | grep -v -x -- -- |
        LC_ALL=C sort -u | paste -sd ' ' -)
    if [[ $stream == stderr ]]; then
        named=$("$binary" 2>&1 >/dev/null)
    else
        named=$("$binary" --help)
    fi
    named=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$named" | LC_ALL=C sort -u |
        paste -sd ' ' -)
    checks=$((checks + 1))
    if [[ $offered != "$named" ]]; then
        printf 'FAIL: %s: completion offers [%s], the usage text names [%s]\n' \
            "$program" "$offered" "$named"
        failures=$((failures + 1))
    fi
}

# shellcheck source=completions/tidyscan.bash
source "$script"
mode=plain
run_cases
if [[ -n $tidyscan_binary && -n $each_binary ]]; then
    in_step tidyscan "$tidyscan_binary" stderr
    in_step tidyscan-each "$each_binary" stdout
fi

for framework in /usr/share/bash-completion/bash_completion \
    /etc/bash_completion; do
    if [[ -f $framework ]]; then
        # shellcheck source=/dev/null
        source "$framework"
        # shellcheck source=/dev/null
        source "$script"
        mode=bash-completion
        run_cases
        break
    fi
done
[[ $mode == plain ]] &&
    echo 'note: bash-completion is not installed; checked without it only'

if ((failures != 0)); then
    printf '%d of %d checks failed\n' "$failures" "$checks"
    exit 1
fi
printf 'all %d checks passed\n' "$checks"
