# The checks of the Windows installer's scripts under Wine, sourced after
# scripts/wine-session.sh (which names $wine64). Each script counts its
# checks with `check` and ends with: echo "$passed passed, $failed failed".
passed=0
failed=0

# check WHAT COMMAND...: counts and reports one check; what the command
# printed (the details of a mismatch) follows the report.
check() {
  local what=$1 output status=0
  shift
  output=$("$@" 2>&1) || status=$?
  if ((status == 0)); then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
  [[ -z $output ]] || echo "$output"
}

equals() { [[ $1 == "$2" ]] || { echo "  got '$1', expected '$2'"; return 1; }; }

# A Windows program's output, without Wine's own messages and line ends.
win() { "$wine64" "$@" </dev/null 2>/dev/null | tr -d '\r'; }
unix_path() { win winepath -u "$1"; }
# One value of a registry key, as "reg query" prints it, or nothing.
reg_value() {
  win reg query "$1" /v "$2" | sed -n "s/^ *$2 \{4\}REG_[A-Z_]* \{4\}//p"
}
