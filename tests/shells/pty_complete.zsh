# Types command lines into an interactive bash or zsh on a pseudo-terminal, presses Tab once
# after each, and prints what the shell did, so that tests see completion as a user would.
#
#   zsh -f pty_complete.zsh bash|zsh LINE...
#
# The shell starts without any start-up file and sources setup.bash or setup.zsh beside this
# file, which loads the completion script that `secrex completion <shell>` prints (with the
# words in SECREX_COMPLETION_FLAGS added) and binds Ctrl-T to print the command line between
# markers and clear it. Keys are handled in order, so when that marker arrives the Tab before it
# is done and its listing printed. For each line the output is:
#
#   line: <the typed line>
#   buffer: <the command line after Tab>
#   list: <each non-empty line the shell printed below the command line>
#
# Nothing here waits on a clock: every read waits for a marker, and the caller bounds the run.
setopt extendedglob no_unset
zmodload zsh/zpty || exit 2

shell=$1
shift
here=${0:A:h}

case $shell in
bash) zpty -b session 'bash --norc --noprofile -i' ;;
zsh) zpty -b session 'zsh -f -i' ;;
*) print -u2 "unknown shell: $shell"; exit 2 ;;
esac

# Terminal output without control sequences and carriage returns, split into lines.
clean_lines() {
    local text=${1//$'\e'\[[0-9;?]#[A-Za-z]/}
    text=${text//$'\e'[=>]/}
    text=${text//[$'\a\r']/}
    print -rl -- "${(@f)text}"
}

zpty -w session "source ${(q)here}/setup.$shell"
zpty -r session out '*<<READY>>*' || exit 3

local line before buffer l
local -a shown
for line in "$@"; do
    zpty -w -n session "$line"$'\t\x14'
    zpty -r session out '*<<BUFFER:*>>*' || exit 3
    print -r -- "line: $line"
    # What came before the marker's line, and the marker itself.
    before=${out%%<<BUFFER:*}
    buffer=${${out##*<<BUFFER:}%>>*}
    print -r -- "buffer: $buffer"
    shown=("${(@f)$(clean_lines "$before")}")
    for l in "${shown[@]}"; do
        l=${l%%[[:space:]]#}
        [[ -z $l || $l == '<<PROMPT>>'* ]] && continue
        print -r -- "list: $l"
    done
done

zpty -d session
