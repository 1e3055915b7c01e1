# Calls secrex's bash completion the way bash does at a Tab press, without a terminal, and prints
# the replies one per line as "reply: <text>".
#
#   bash bash_complete.sh LINE WORD...
#
# LINE is the command line up to the cursor; the WORDs are that line split as bash splits it
# (at blanks and at the characters of COMP_WORDBREAKS, so "--addr=x" is three words), the last
# being the word under the cursor. COMP_TYPE and COLUMNS come from the environment (9, normal
# completion, and 80 when unset). The script is the one `secrex completion bash` prints, with
# the words in SECREX_COMPLETION_FLAGS added.
#
# compopt works only inside a completion that readline started, so here it fails and says so on
# standard error; the options it would set are checked in a real terminal by pty_complete.zsh.
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null disable=SC2086 # the flags are words
source <(secrex completion bash ${SECREX_COMPLETION_FLAGS-})

COMP_LINE=$1
shift
COMP_POINT=${#COMP_LINE}
COMP_WORDS=("$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_TYPE=${COMP_TYPE:-9}
COLUMNS=${COLUMNS:-80}
COMPREPLY=()

registered=$(complete -p "${COMP_WORDS[0]##*/}")
function=${registered#*-F }
function=${function%% *}
prev=""
if ((COMP_CWORD > 0)); then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
fi
"$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "$prev"

for reply in "${COMPREPLY[@]}"; do
    printf 'reply: %s\n' "$reply"
done
