# fish completion for {{PROGRAM_PADDED}} -*- shell-script -*-
#
# At each Tab press after {{PROGRAM}}, the program itself is asked what may follow:
# "{{PROGRAM}} {{REQUEST}} <words typed so far>" prints one candidate per line ("value" or
# "value<TAB>description") and then a line ":N", N being the directive bits that say what to do
# besides offering the candidates.

function __{{PROGRAM_IDENT}}_debug
    set -l file "$BASH_COMP_DEBUG_FILE"
    if test -n "$file"
        echo "$argv" >> $file
    end
end

# Prints the candidates for the command line up to the cursor, then the directive line.
function __{{PROGRAM_IDENT}}_perform_completion
    __{{PROGRAM_IDENT}}_debug "Starting __{{PROGRAM_IDENT}}_perform_completion"

    # The words before the cursor; the program word as typed, so an alias asks the same program.
    set -l args (commandline -opc)
    # The token under the cursor, escaped for the shell: an empty one becomes ''.
    set -l token (commandline -ct)
    set -l lastArg (string escape -- "$token")

    __{{PROGRAM_IDENT}}_debug "args: $args"
    __{{PROGRAM_IDENT}}_debug "last arg: $lastArg"

    set -l requestComp "$args[1] {{REQUEST}} $args[2..-1] $lastArg"
    __{{PROGRAM_IDENT}}_debug "Calling $requestComp"
    # eval, so that quotes and variables in the typed words mean what they mean on the line.
    set -l results (eval $requestComp 2> /dev/null)

    # Blank lines at the end are not the directive line.
    while test (count $results) -gt 0; and test -z (string trim -- "$results[-1]")
        set -e results[-1]
    end
    if test (count $results) -eq 0
        return
    end

    set -l comps $results[1..-2]
    set -l directiveLine $results[-1]

    # A flag and its value in one token ("--addr=x"): fish replaces the whole token, so the flag
    # part goes in front of every value.
    set -l flagPrefix (string match -r -- '-.*=' "$token")
    __{{PROGRAM_IDENT}}_debug "Comps: $comps"
    __{{PROGRAM_IDENT}}_debug "DirectiveLine: $directiveLine"
    __{{PROGRAM_IDENT}}_debug "flagPrefix: $flagPrefix"

    for comp in $comps
        printf "%s%s\n" "$flagPrefix" "$comp"
    end
    printf "%s\n" "$directiveLine"
end

# Runs the request and keeps its candidates in __{{PROGRAM_IDENT}}_comp_results. Fails when fish
# should complete file names instead.
function __{{PROGRAM_IDENT}}_prepare_completions
    __{{PROGRAM_IDENT}}_debug ""
    __{{PROGRAM_IDENT}}_debug "========= starting completion logic =========="

    set --global __{{PROGRAM_IDENT}}_comp_results

    set -l shellCompDirectiveError 1
    set -l shellCompDirectiveNoSpace 2
    set -l shellCompDirectiveNoFileComp 4
    set -l shellCompDirectiveFilterFileExt 8
    set -l shellCompDirectiveFilterDirs 16

    set -l results (__{{PROGRAM_IDENT}}_perform_completion)
    __{{PROGRAM_IDENT}}_debug "Completion results: $results"

    if test (count $results) -eq 0
        __{{PROGRAM_IDENT}}_debug "No completion output: the program could not be run"
        return 1
    end

    set -l directive (string sub --start 2 -- "$results[-1]")
    # Anything but a number counts as no directive.
    if not string match -qr -- '^[0-9]+$' "$directive"
        set directive 0
    end
    set --global __{{PROGRAM_IDENT}}_comp_results $results[1..-2]
    __{{PROGRAM_IDENT}}_debug "Completions are: $__{{PROGRAM_IDENT}}_comp_results"
    __{{PROGRAM_IDENT}}_debug "Directive is: $directive"

    set -l compErr (math --scale 0 "floor($directive / $shellCompDirectiveError) % 2")
    set -l noSpace (math --scale 0 "floor($directive / $shellCompDirectiveNoSpace) % 2")
    set -l noFiles (math --scale 0 "floor($directive / $shellCompDirectiveNoFileComp) % 2")
    set -l filterExt (math --scale 0 "floor($directive / $shellCompDirectiveFilterFileExt) % 2")
    set -l filterDirs (math --scale 0 "floor($directive / $shellCompDirectiveFilterDirs) % 2")

    if test $compErr -eq 1
        __{{PROGRAM_IDENT}}_debug "The request reported an error: completing file names"
        return 1
    end

    if test $filterExt -eq 1; or test $filterDirs -eq 1
        __{{PROGRAM_IDENT}}_debug "Filtered file completion is not offered in fish: completing all file names"
        return 1
    end

    __{{PROGRAM_IDENT}}_debug "noSpace: $noSpace, noFiles: $noFiles"

    # fish filters the candidates itself, but here it must be known what is left of them.
    if test $noSpace -ne 0; or test $noFiles -eq 0
        set -l prefix (commandline -ct | string escape --style=regex)
        set --global __{{PROGRAM_IDENT}}_comp_results (string match -r -- "^$prefix.*" $__{{PROGRAM_IDENT}}_comp_results)
        set -l numComps (count $__{{PROGRAM_IDENT}}_comp_results)
        __{{PROGRAM_IDENT}}_debug "Candidates that fit the token: $numComps"

        if test $numComps -eq 1; and test $noSpace -ne 0
            set -l value (string split --max 1 \t -- $__{{PROGRAM_IDENT}}_comp_results[1])[1]
            # fish adds a space after a single candidate; a second one that it cannot insert
            # keeps it from doing so. After these characters fish adds no space anyway.
            if not string match -qr -- '[@=/:.,]$' "$value"
                __{{PROGRAM_IDENT}}_debug "Adding a second candidate to keep fish from adding a space"
                set --global __{{PROGRAM_IDENT}}_comp_results $value $value.
            end
        end

        if test $numComps -eq 0; and test $noFiles -eq 0
            __{{PROGRAM_IDENT}}_debug "No candidate fits: completing file names"
            return 1
        end
    end

    return 0
end

# Completions for {{PROGRAM}} that fish would load from elsewhere are loaded now, so that the
# erase below removes them too and they cannot run beside these.
if type -q "{{PROGRAM}}"
    complete --do-complete "{{PROGRAM}} " > /dev/null 2>&1
end

complete -c {{PROGRAM}} -e
complete -c {{PROGRAM}} -n '__{{PROGRAM_IDENT}}_prepare_completions' -f -a '$__{{PROGRAM_IDENT}}_comp_results'
