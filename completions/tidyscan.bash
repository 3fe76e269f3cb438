# bash completion for tidyscan and tidyscan-each                -*- sh -*-
# shellcheck shell=bash
#
# Installed as share/bash-completion/completions/tidyscan and .../tidyscan-each;
# it may also be sourced on its own, without the bash-completion package.

# Sets cur, prev, words and cword, with "--opt=value" kept as one word.
_tidyscan_words() {
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion -n = || return 1
        return 0
    fi
    words=()
    local i token
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        token=${COMP_WORDS[i]}
        if ((i > 0)) && [[ $token == = || ${words[-1]} == *= ]] &&
            [[ ${words[-1]} == --* ]] && ((i <= COMP_CWORD)); then
            # bash split "--opt=value" at "="; glue the pieces back.
            words[-1]+=$token
        else
            words+=("$token")
        fi
        if ((i == COMP_CWORD)); then
            cword=$((${#words[@]} - 1))
        fi
    done
    cur=${words[cword]}
    prev=${words[cword - 1]:-}
    return 0
}

_tidyscan_files() {
    if declare -F _filedir >/dev/null 2>&1; then
        _filedir
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

# Completes the value of "--NAME=" from the candidates that the command
# names after it; readline replaces only what follows "=" when "=" breaks
# words.
_tidyscan_value() {
    local option=$1
    shift
    "$@"
    if [[ $COMP_WORDBREAKS != *=* ]]; then
        COMPREPLY=("${COMPREPLY[@]/#/$option=}")
    fi
}

_tidyscan_formats() {
    mapfile -t COMPREPLY < <(compgen -W \
        'default gcc github json sarif codeclimate' -- "$cur")
}

# The words a layout option takes, by option.
_tidyscan_words_of() {
    local words
    case $1 in
    --eol) words='lf crlf same' ;;
    --final-newline) words='require forbid ignore' ;;
    --bom) words='forbid require' ;;
    --indent) words='tab space' ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
}

# A name list: a file, or "-" for standard input.
_tidyscan_list() {
    _tidyscan_files
    [[ -z $cur || $cur == - ]] && COMPREPLY+=(-)
}

_tidyscan_complete() {
    # shellcheck disable=SC2034 # prev is set for bash-completion's helpers
    local cur prev words cword
    _tidyscan_words || return

    local command=${words[0]##*/} each=
    [[ $command == tidyscan-each ]] && each=1

    # What is already on the line, before the word being completed.
    local i word used=" " files_only=
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        # tidyscan-each takes options anywhere before "--".
        [[ -n $each && $word == -- ]] && files_only=1
        [[ -n $each && $word == -j* ]] && word=--jobs
        [[ -z $files_only ]] && used+="${word%%=*} "
    done

    if [[ -z $files_only && -n $each ]]; then
        case $cur in
        --format=*)
            cur=${cur#--format=}
            _tidyscan_value --format _tidyscan_formats
            return
            ;;
        --files0-from=*)
            cur=${cur#--files0-from=}
            _tidyscan_value --files0-from _tidyscan_list
            return
            ;;
        --eol=* | --final-newline=* | --bom=* | --indent=*)
            local option=${cur%%=*}
            cur=${cur#*=}
            _tidyscan_value "$option" _tidyscan_words_of "$option"
            return
            ;;
        --jobs=* | --max-line-length=* | --tab-width=*)
            COMPREPLY=()
            return
            ;;
        esac
        if [[ $prev == -j ]]; then
            COMPREPLY=() # no guesses for numbers
            return
        fi
    fi
    if [[ -z $files_only && ($cur == --accept=* || $cur == --maxjunk=* ||
        $cur == --exclude=*) ]]; then
        COMPREPLY=()
        return
    fi

    if [[ -z $files_only && $cur == -* ]]; then
        local candidates=() option
        # --maxjunk, --summary and --quiet exclude one another.
        local exclusive=
        for option in --maxjunk --summary --quiet; do
            [[ $used == *" $option "* ]] && exclusive=1
        done
        local options=(--accept= --maxjunk= --summary --quiet)
        [[ -n $each ]] && options+=(--utf8 --hidden-unicode --crlf --editorconfig --format=
            --skip-non-regular --skip-binary --exclude= --no-git --jobs=
            --files0-from= --latin1 --trailing-whitespace --blank-at-eof
            --eol= --final-newline= --bom= --max-line-length= --indent=
            --tab-width= --editorconfig-above --gitattributes
            --no-gitattributes --skip-generated --staged --changed-since=
            --merge-base --changed-lines --verbose --declared --stats --fix
            --dry-run --fix-through-links --fix-patches --fix-max-size=)
        for option in "${options[@]}"; do
            # --exclude= may be given again and again.
            [[ $option != --exclude= && $used == *" ${option%=} "* ]] &&
                continue
            case $option in
            --maxjunk= | --summary | --quiet) [[ -n $exclusive ]] && continue ;;
            esac
            candidates+=("$option")
        done
        [[ -n $each ]] && candidates+=(--help --version --)
        mapfile -t COMPREPLY < <(compgen -W "${candidates[*]}" -- "$cur")
        if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return
    fi

    # A name list takes the place of names on the command line.
    if [[ -n $each && $used == *" --files0-from "* ]]; then
        COMPREPLY=()
        return
    fi
    _tidyscan_files
}

complete -F _tidyscan_complete tidyscan tidyscan-each
