# Sourced by pty_complete.zsh in an interactive bash without start-up files.
stty cols 200 rows 60 -echo 2>/dev/null
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null disable=SC2086 # the flags are words
source <(secrex completion bash ${SECREX_COMPLETION_FLAGS-})
PS1='<<PROMPT>>'
bind 'set show-all-if-ambiguous on'
bind 'set completion-query-items 0'
bind 'set page-completions off'
bind 'set bell-style none'
# shellcheck disable=SC2016 # expanded when the key is pressed
bind -x '"\C-t": printf "\n<<BUFFER:%s>>\n" "$READLINE_LINE"; READLINE_LINE=""; READLINE_POINT=0'
echo "<<READY>>"
