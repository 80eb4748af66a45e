# bash completion for pictavo(1). Uses only bash's own builtins and no
# extglob pattern, so it works with or without the bash-completion package
# and whatever shell options are set.
_pictavo_files() {
  # Pictures pictavo reads, and folders to go into; compopt makes readline
  # quote the names and end folders with a slash.
  local name
  compopt -o filenames 2>/dev/null
  while IFS= read -r name; do
    if [[ -d $name ]]; then
      COMPREPLY+=("$name")
    else
      case ${name,,} in
        *.bmp|*.dib|*.png|*.jpg|*.jpeg) COMPREPLY+=("$name") ;;
      esac
    fi
  done < <(compgen -f -- "$1")
}

_pictavo() {
  # The word being completed as the user sees it: COMP_WORDS splits
  # "--depth=8" at the "=", which COMP_WORDBREAKS lists.
  local line=${COMP_LINE:0:COMP_POINT}
  local current=${line##*[[:space:]]}
  local previous=${COMP_WORDS[COMP_CWORD-1]}
  [[ $previous == = ]] && previous=${COMP_WORDS[COMP_CWORD-2]}
  COMPREPLY=()
  if [[ $COMP_CWORD -eq 1 ]]; then
    COMPREPLY=($(compgen -W "convert capture screen help --help --version" -- "$current"))
    return
  fi
  # What replaces the word: after "=" only the value, when "=" breaks words.
  local keep=
  if [[ $current == --*=* && $COMP_WORDBREAKS != *=* ]]; then
    keep=${current%%=*}=
  fi
  case ${COMP_WORDS[1]} in
    convert)
      case $current in
        --depth=*)
          COMPREPLY=($(compgen -P "$keep" -W "1 4 8 16 24 32" -- "${current#*=}"))
          return ;;
        --out-dir=*)
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -P "$keep" -d -- "${current#*=}"))
          return ;;
      esac
      case $previous in
        -d|--depth)
          COMPREPLY=($(compgen -W "1 4 8 16 24 32" -- "$current"))
          return ;;
        -o|--out-dir)
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -d -- "$current"))
          return ;;
      esac
      if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "--depth= --out-dir= --overwrite --no-clobber --replace-sources --allow-truncated --quiet --help" -- "$current"))
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
      else
        _pictavo_files "$current"
      fi ;;
    capture)
      if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "--overwrite --no-clobber --quiet --help" -- "$current"))
      elif [[ $COMP_CWORD -eq 2 ]]; then
        COMPREPLY=($(compgen -W "qvga wvga" -- "$current"))
      else
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$current"))
      fi ;;
    help)
      [[ $COMP_CWORD -eq 2 ]] && COMPREPLY=($(compgen -W "convert capture screen" -- "$current")) ;;
  esac
}
complete -F _pictavo pictavo
