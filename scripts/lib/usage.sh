# Sourced by the scripts in scripts/: a script's usage is the comment block at
# its top, so that the text people read in the file and the one --help prints
# never drift apart.

# Prints the leading comment block of the script that was run.
print_usage() {
  awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "${BASH_SOURCE[-1]}"
}

# For the scripts without an argument loop of their own: with -h or --help as
# the first argument, prints the usage and ends the script.
usage_if_asked() {
  case "${1:-}" in
    -h | --help) print_usage; exit 0 ;;
  esac
}
