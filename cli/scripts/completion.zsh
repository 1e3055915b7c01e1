#compdef _{{PROGRAM}} {{PROGRAM}}

# zsh completion for {{PROGRAM_PADDED}} -*- shell-script -*-
#
# At each Tab press after {{PROGRAM}}, the program itself is asked what may follow:
# "{{PROGRAM}} {{REQUEST}} <words typed so far>" prints one candidate per line ("value" or
# "value<TAB>description") and then a line ":N", N being the directive bits that say what to do
# besides offering the candidates.

__{{PROGRAM}}_debug()
{
    local file="$BASH_COMP_DEBUG_FILE"
    if [[ -n ${file} ]]; then
        echo "$*" >> "${file}"
    fi
}

_{{PROGRAM}}()
{
    local shellCompDirectiveError=1
    local shellCompDirectiveNoSpace=2
    local shellCompDirectiveNoFileComp=4
    local shellCompDirectiveFilterFileExt=8
    local shellCompDirectiveFilterDirs=16

    local lastParam lastChar requestComp out directive line
    local -a lines completions flagPrefix noSpace

    __{{PROGRAM}}_debug "\n========= starting completion logic =========="
    __{{PROGRAM}}_debug "CURRENT: ${CURRENT}, words[*]: ${words[*]}"

    # Words after the one under the cursor play no part.
    words=("${(@)words[1,CURRENT]}")
    __{{PROGRAM}}_debug "Truncated words[*]: ${words[*]}"

    lastParam=${words[-1]}
    lastChar=${lastParam[-1]}
    __{{PROGRAM}}_debug "lastParam: ${lastParam}, lastChar: ${lastChar}"

    # A flag and its value in one word ("--addr=x"): the request answers with values, and zsh
    # is to keep the flag part in front of whichever it inserts.
    if [[ ${lastParam} =~ '-.*=' ]]; then
        flagPrefix=(-P "${MATCH}")
        __{{PROGRAM}}_debug "Setting flagPrefix to: ${MATCH}"
    fi

    # The program word as typed, so that an alias or a path to the program asks the same program.
    requestComp="${words[1]} {{REQUEST}} ${words[2,-1]}"
    if [[ -z ${lastChar} ]]; then
        # The cursor follows a blank: an explicit empty word asks for what may come next.
        __{{PROGRAM}}_debug "Adding an empty word for the word under the cursor"
        requestComp="${requestComp} \"\""
    fi

    __{{PROGRAM}}_debug "About to call: eval ${requestComp}"
    # eval, so that quotes and variables in the typed words mean what they mean on the line.
    out=$(eval ${requestComp} 2>/dev/null)
    __{{PROGRAM}}_debug "completion output: ${out}"

    lines=("${(@f)out}")
    if [[ ${lines[-1]} == :* ]]; then
        directive=${lines[-1][2,-1]}
        lines[-1]=()
    else
        # No directive line (the program could not be run, say): complete file names.
        __{{PROGRAM}}_debug "No directive found, using the default"
        directive=0
    fi
    # Anything but a number counts as no directive; it is used in arithmetic below, where text
    # would be evaluated.
    if [[ ! ${directive} =~ '^[0-9]+$' ]]; then
        directive=0
    fi
    __{{PROGRAM}}_debug "directive: ${directive}"

    if (( directive & shellCompDirectiveError )); then
        __{{PROGRAM}}_debug "The request reported an error: offering nothing"
        return
    fi

    # _describe takes "value:description"; a colon inside the value must be escaped.
    for line in "${lines[@]}"; do
        [[ -z ${line} ]] && continue
        line=${line//:/\\:}
        line=${line/$'\t'/:}
        __{{PROGRAM}}_debug "Adding completion: ${line}"
        completions+=("${line}")
    done

    if (( directive & shellCompDirectiveNoSpace )); then
        __{{PROGRAM}}_debug "Activating no space"
        noSpace=(-S '')
    fi

    if (( directive & shellCompDirectiveFilterFileExt )); then
        # The candidates are file extensions (or globs): one "-g" per candidate for _files.
        local filter filteringCmd=_files
        for filter in "${completions[@]}"; do
            if [[ ${filter[1]} != '*' ]]; then
                filter="*.${filter}"
            fi
            filteringCmd+=" -g ${(q)filter}"
        done
        filteringCmd+=" ${(j: :)${(q)flagPrefix[@]}}"
        __{{PROGRAM}}_debug "File filtering command: ${filteringCmd}"
        _arguments "*:filename:${filteringCmd}"
    elif (( directive & shellCompDirectiveFilterDirs )); then
        local subdir=${completions[1]}
        local result
        if [[ -n ${subdir} ]]; then
            __{{PROGRAM}}_debug "Listing directories in ${subdir}"
            # Entered and left in this shell, so the names come out relative to that directory.
            pushd "${subdir}" >/dev/null 2>&1 || return
        else
            __{{PROGRAM}}_debug "Listing directories in ."
        fi
        _arguments "*:dirname:_files -/ ${(j: :)${(q)flagPrefix[@]}}"
        result=$?
        if [[ -n ${subdir} ]]; then
            popd >/dev/null 2>&1
        fi
        return ${result}
    else
        __{{PROGRAM}}_debug "Calling _describe"
        if _describe -t completions completions completions "${flagPrefix[@]}" "${noSpace[@]}"; then
            __{{PROGRAM}}_debug "_describe found some completions"
            return 0
        fi
        __{{PROGRAM}}_debug "_describe did not find completions"
        if (( directive & shellCompDirectiveNoFileComp )); then
            # Fail, so that zsh may still try its other matchers.
            __{{PROGRAM}}_debug "No file completion: returning failure"
            return 1
        fi
        __{{PROGRAM}}_debug "Completing file names"
        _arguments "*:filename:_files ${(j: :)${(q)flagPrefix[@]}}"
    fi
}

# Loaded from fpath by compinit, this file's body is the function _{{PROGRAM}}: run it for the
# Tab press that loaded it. Sourced or evaluated, it only defines the functions.
if [[ ${funcstack[1]} == _{{PROGRAM}} ]]; then
    _{{PROGRAM}} "$@"
fi
