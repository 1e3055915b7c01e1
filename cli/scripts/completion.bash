# bash completion V2 for {{PROGRAM_PADDED}} -*- shell-script -*-
#
# Needs the bash-completion package. At each Tab press after {{PROGRAM}}, the program itself is
# asked what may follow: "{{PROGRAM}} {{REQUEST}} <words typed so far>" prints one candidate per
# line ("value" or "value<TAB>description") and then a line ":N", N being the directive bits
# that say what to do besides offering the candidates.

__{{PROGRAM}}_debug()
{
    if [[ -n ${BASH_COMP_DEBUG_FILE-} ]]; then
        echo "$*" >> "${BASH_COMP_DEBUG_FILE}"
    fi
}

# For bash-completion versions without _init_completion: the same split of the command line,
# with the options given (-n "=:" keeps "--addr=x" and "a:b" in one word).
__{{PROGRAM}}_init_completion()
{
    COMPREPLY=()
    _get_comp_words_by_ref "$@" cur prev words cword
}

# Runs the request for the words up to the cursor. Sets `out` to the candidate lines and
# `directive` to the directive bits (0 when the program printed no directive).
__{{PROGRAM}}_get_completion_results()
{
    local requestComp lastParam lastChar

    # The program word as typed, so that an alias or a path to the program asks the same program.
    requestComp="${words[0]} {{REQUEST}} ${words[*]:1}"

    lastParam=${words[${#words[@]}-1]}
    lastChar=${lastParam:$((${#lastParam}-1)):1}
    __{{PROGRAM}}_debug "lastParam ${lastParam}, lastChar ${lastChar}"

    if [[ -z ${cur} && ${lastChar} != = ]]; then
        # The cursor follows a blank: an explicit empty word asks for what may come next.
        # After "--flag=" the word is not empty, it ends in "=", and the request sees it whole.
        __{{PROGRAM}}_debug "Adding an empty word for the word under the cursor"
        requestComp="${requestComp} ''"
    fi

    # A flag and its value in one word: what is completed is the value, so the candidates are
    # matched against the text after the first "=".
    if [[ ${cur} == -*=* ]]; then
        cur="${cur#*=}"
    fi

    __{{PROGRAM}}_debug "Calling ${requestComp}"
    # eval, so that quotes and variables in the typed words mean what they mean on the line.
    out=$(eval "${requestComp}" 2>/dev/null)

    if [[ ${out} == *:* ]]; then
        directive=${out##*:}
        out=${out%:*}
    else
        directive=0
    fi
    # Anything but a number (a program that printed something else) counts as no directive;
    # it is used in arithmetic below, where text would be evaluated.
    if [[ ! ${directive} =~ ^[0-9]+$ ]]; then
        directive=0
    fi
    __{{PROGRAM}}_debug "The completion directive is: ${directive}"
    __{{PROGRAM}}_debug "The completions are: ${out}"
}

__{{PROGRAM}}_process_completion_results()
{
    local shellCompDirectiveError=1
    local shellCompDirectiveNoSpace=2
    local shellCompDirectiveNoFileComp=4
    local shellCompDirectiveFilterFileExt=8
    local shellCompDirectiveFilterDirs=16

    if (((directive & shellCompDirectiveError) != 0)); then
        # Nothing is offered; the "default" option of the registration lets bash complete
        # file names instead.
        __{{PROGRAM}}_debug "The request reported an error"
        return
    fi

    if (((directive & shellCompDirectiveNoSpace) != 0)); then
        if [[ $(type -t compopt) == builtin ]]; then
            __{{PROGRAM}}_debug "Activating no space"
            compopt -o nospace
        else
            __{{PROGRAM}}_debug "No space directive not supported in this version of bash"
        fi
    fi
    if (((directive & shellCompDirectiveNoFileComp) != 0)); then
        if [[ $(type -t compopt) == builtin ]]; then
            __{{PROGRAM}}_debug "Activating no file completion"
            compopt +o default
        else
            __{{PROGRAM}}_debug "No file completion directive not supported in this version of bash"
        fi
    fi

    # One candidate per line; the line break left before the directive is not a candidate.
    local -a completions=()
    out=${out%$'\n'}
    if [[ -n ${out} ]]; then
        mapfile -t completions <<< "${out}"
    fi

    if (((directive & shellCompDirectiveFilterFileExt) != 0)); then
        # The candidates are file extensions: _filedir takes them as one pattern "ext1|ext2|".
        local filter fullFilter=""
        for filter in "${completions[@]}"; do
            fullFilter+="${filter}|"
        done
        __{{PROGRAM}}_debug "File filtering command: _filedir ${fullFilter}"
        _filedir "${fullFilter}"
    elif (((directive & shellCompDirectiveFilterDirs) != 0)); then
        local subdir=${completions[0]-}
        if [[ -n ${subdir} ]]; then
            __{{PROGRAM}}_debug "Listing directories in ${subdir}"
            # Entered and left in this shell, so the names come out relative to that directory.
            if pushd "${subdir}" >/dev/null 2>&1; then
                _filedir -d
                popd >/dev/null 2>&1 || return
            fi
        else
            __{{PROGRAM}}_debug "Listing directories in ."
            _filedir -d
        fi
    else
        __{{PROGRAM}}_handle_completion_types
    fi

    __{{PROGRAM}}_handle_special_char "${cur}" :
    __{{PROGRAM}}_handle_special_char "${cur}" =
}

__{{PROGRAM}}_handle_completion_types()
{
    __{{PROGRAM}}_debug "COMP_TYPE: ${COMP_TYPE}"
    case ${COMP_TYPE} in
    37|42)
        # Menu completion (37) and insert-completions (42) put the values on the line: bare
        # values, no descriptions.
        local compline comp tab=$'\t'
        for compline in "${completions[@]}"; do
            [[ -z ${compline} ]] && continue
            comp=${compline%%"${tab}"*}
            if [[ ${comp} == "${cur}"* ]]; then
                COMPREPLY+=("${comp}")
            fi
        done
        ;;
    *)
        __{{PROGRAM}}_handle_standard_completion_case
        ;;
    esac
}

__{{PROGRAM}}_handle_standard_completion_case()
{
    local tab=$'\t' compline comp longest=0

    # The widest value that fits the word, for lining up the descriptions.
    for compline in "${completions[@]}"; do
        [[ -z ${compline} ]] && continue
        comp=${compline%%"${tab}"*}
        if [[ ${comp} == "${cur}"* ]] && ((${#comp} > longest)); then
            longest=${#comp}
        fi
    done

    # The values are matched here rather than by compgen -W, whose expansion of its word list
    # would need them quoted and does not give every quoted form back (a description cut with
    # "…" outside a UTF-8 locale).
    for compline in "${completions[@]}"; do
        [[ -z ${compline} ]] && continue
        comp=${compline%%"${tab}"*}
        [[ ${comp} == "${cur}"* ]] || continue
        if [[ ${compline} == *"${tab}"* ]]; then
            __{{PROGRAM}}_format_comp_descriptions "${longest}"
        fi
        COMPREPLY+=("${compline}")
    done

    if ((${#COMPREPLY[@]} == 1)); then
        # A single reply is put on the line: the value alone, without its description.
        COMPREPLY[0]=${COMPREPLY[0]%% *}
        __{{PROGRAM}}_debug "A single reply: ${COMPREPLY[0]}"
    fi
}

# Lays out `compline` ("value<TAB>description") as "value  (description)" for bash's listing:
# values padded to the longest one when there is room, descriptions cut to the terminal width.
__{{PROGRAM}}_format_comp_descriptions()
{
    local longest=$1 tab=$'\t'
    local comp=${compline%%"${tab}"*}
    local desc=${compline#*"${tab}"}
    local cols=${COLUMNS:-0}

    local maxdesclength=$((cols - longest - 4))
    if ((maxdesclength > 8)); then
        # Room for the descriptions in one column: pad the values to the longest.
        while ((${#comp} < longest)); do
            comp+=" "
        done
    else
        # A narrow terminal: each description gets what its own value leaves.
        maxdesclength=$((cols - ${#comp} - 4))
    fi

    if ((maxdesclength > 0)); then
        if ((${#desc} > maxdesclength)); then
            desc="${desc:0:$((maxdesclength - 1))}…"
        fi
        compline="${comp}  (${desc})"
    else
        compline=${comp}
    fi
}

# bash splits the word under the cursor at characters of COMP_WORDBREAKS and replaces only the
# part after the last of them; the replies must then leave out what comes before it.
__{{PROGRAM}}_handle_special_char()
{
    local word=$1 char=$2
    if [[ ${word} == *"${char}"* && ${COMP_WORDBREAKS} == *"${char}"* ]]; then
        local head=${word%"${char}"*}${char}
        local i
        for i in "${!COMPREPLY[@]}"; do
            COMPREPLY[i]=${COMPREPLY[i]#"${head}"}
        done
    fi
}

__start_{{PROGRAM}}()
{
    # _init_completion sets all four; prev is not used here but must not leak out of this call.
    # shellcheck disable=SC2034
    local cur prev words cword

    COMPREPLY=()

    # Split the line without breaking words at "=" and ":".
    if declare -F _init_completion >/dev/null 2>&1; then
        _init_completion -n "=:" || return
    else
        __{{PROGRAM}}_init_completion -n "=:" || return
    fi

    __{{PROGRAM}}_debug
    __{{PROGRAM}}_debug "========= starting completion logic =========="
    __{{PROGRAM}}_debug "cur is ${cur}, words[*] is ${words[*]}, #words[@] is ${#words[@]}, cword is ${cword}"

    # Words after the one under the cursor play no part.
    words=("${words[@]:0:cword+1}")
    __{{PROGRAM}}_debug "Truncated words[*]: ${words[*]}"

    local out directive
    __{{PROGRAM}}_get_completion_results
    __{{PROGRAM}}_process_completion_results
}

if [[ $(type -t compopt) == builtin ]]; then
    complete -o default -F __start_{{PROGRAM}} {{PROGRAM}}
else
    complete -o default -o nospace -F __start_{{PROGRAM}} {{PROGRAM}}
fi

# ex: ts=4 sw=4 et filetype=sh
