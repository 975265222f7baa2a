# Sourced by the project's scripts: how each treats its arguments and Ctrl-C.

# takes_no_arguments NAME USAGE "$@": prints USAGE and exits 0 for --help;
# refuses any other argument with USAGE and status 2.
takes_no_arguments() {
  local name=$1 usage=$2
  shift 2
  case "$#:${1:-}" in
    0:) ;;
    1:-h | 1:--help) echo "$usage"; exit 0 ;;
    *) printf '%s: unknown arguments: %s\n%s\n' "$name" "$*" "$usage" >&2; exit 2 ;;
  esac
}

# takes_one_argument USAGE "$@": prints USAGE and exits 0 for --help; refuses
# anything but one argument with USAGE and status 2.
takes_one_argument() {
  local usage=$1
  shift
  case "$#:${1:-}" in
    1:-h | 1:--help) echo "$usage"; exit 0 ;;
    1:*) ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
}

# stops_on_interrupt NAME [NOTE]: Ctrl-C ends the script with status 130 once
# the command it interrupted has returned, even one that ignored the signal
# (Wine does); TERM with 143.
stops_on_interrupt() {
  # shellcheck disable=SC2064 # the message is fixed now
  trap "echo '$1: interrupted${2:+; $2}' >&2; exit 130" INT
  trap 'exit 143' TERM
}
