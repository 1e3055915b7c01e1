# Sourced by pty_complete.zsh in an interactive zsh started with -f. The script is installed as
# users do: as the file _secrex in a directory of fpath, found by compinit.
stty cols 200 rows 60 -echo 2>/dev/null
unsetopt prompt_sp prompt_cr
unset zle_bracketed_paste
completion_dir=$HOME/zsh-completions
mkdir -p $completion_dir
secrex completion zsh ${=SECREX_COMPLETION_FLAGS-} > $completion_dir/_secrex
fpath=($completion_dir $fpath)
autoload -U compinit
compinit -u -D
PS1='<<PROMPT>>'
show-buffer() {
    zle -I
    print -r -- "<<BUFFER:$BUFFER>>"
    BUFFER=
    zle -R -c
}
zle -N show-buffer
bindkey '^T' show-buffer
print "<<READY>>"
