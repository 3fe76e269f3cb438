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
        if [[ -n $each ]]; then
            if [[ $word == -- ]]; then
                files_only=1
            elif [[ $word != -* ]]; then
                # tidyscan-each takes options only before the first file.
                files_only=1
            fi
        fi
        used+="${word%%=*} "
    done

    if [[ -z $files_only && $cur == --format=* && -n $each ]]; then
        mapfile -t COMPREPLY < <(compgen -W 'default gcc github' -- "${cur#--format=}")
        # Readline replaces only what follows "=" when "=" breaks words.
        if [[ $COMP_WORDBREAKS != *=* ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/--format=}")
        fi
        return
    fi
    if [[ -z $files_only && ($cur == --accept=* || $cur == --maxjunk=*) ]]; then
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
        for option in --accept= --maxjunk= --summary --quiet; do
            [[ $used == *" ${option%=} "* ]] && continue
            if [[ -n $exclusive && $option != --accept= ]]; then
                continue
            fi
            candidates+=("$option")
        done
        if [[ -n $each ]]; then
            [[ $used == *" --format "* ]] || candidates+=(--format=)
            candidates+=(--help --)
        fi
        mapfile -t COMPREPLY < <(compgen -W "${candidates[*]}" -- "$cur")
        if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]]; then
            compopt -o nospace 2>/dev/null
        fi
        return
    fi

    _tidyscan_files
}

complete -F _tidyscan_complete tidyscan tidyscan-each
