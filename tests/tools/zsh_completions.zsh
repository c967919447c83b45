# zsh -f zsh_completions.zsh FOLDER OUT WORDS
# What zsh's completion system offers for the end of the command line WORDS,
# with the completion functions of FOLDER: an interactive zsh on a pseudo
# terminal is given WORDS and a Tab; every match it adds is appended to OUT,
# one per line (a match can come twice, as a listing adds it again).
zmodload zsh/zpty
folder=$1 out=$2 words=$3
export ZDOTDIR=${out:h}/zsh-home
mkdir -p $ZDOTDIR
: >$out
cat >$ZDOTDIR/.zshrc <<RC
PS1='> '
fpath=(${(q)folder} \$fpath)
autoload -Uz compinit && compinit -u -D
zstyle ':completion:*' menu no
compadd() {
  local -a matches
  builtin compadd -A matches "\$@"
  (( \$#matches )) && print -rl -- \$matches >>${(q)out}
  builtin compadd "\$@"
}
done-marker() { print -r -- '--done--' >>${(q)out}; }
zle -N done-marker
bindkey '^Y' done-marker
RC
# -d: none of the system's start-up files, only the one above.
zpty shell zsh -d -i
# Ctrl-Y after the Tab marks the end of the completion's matches.
zpty -n -w shell "$words"$'\t\x19'
until grep -qx -- '--done--' $out; do sleep 0.1; done
zpty -d shell
