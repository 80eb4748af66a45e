# bash completion for pictavo(1). Uses only bash's own builtins, so it works
# with or without the bash-completion package.
_pictavo() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local previous=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "convert capture screen help --help --version" -- "$current"))
    return
  fi
  case ${COMP_WORDS[1]} in
    convert)
      case $previous in
        -d|--depth)
          COMPREPLY=($(compgen -W "1 4 8 16 24 32" -- "$current"))
          return ;;
        -o|--out-dir)
          COMPREPLY=($(compgen -d -- "$current"))
          return ;;
      esac
      if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "--depth --out-dir --replace-sources --allow-truncated --help" -- "$current"))
      else
        COMPREPLY=($(compgen -f -X '!*.@(bmp|BMP)' -- "$current") $(compgen -d -- "$current"))
      fi ;;
    capture)
      if [[ $COMP_CWORD -eq 2 ]]; then
        COMPREPLY=($(compgen -W "qvga wvga" -- "$current"))
      else
        COMPREPLY=($(compgen -f -- "$current"))
      fi ;;
    help)
      [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W "convert capture screen" -- "$current")) ;;
  esac
}
complete -F _pictavo pictavo
