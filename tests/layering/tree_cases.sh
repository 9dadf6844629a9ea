# Sourced by the checks' own tests: a scratch tree under $tmp, and a tally of the cases.
tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT
passed=0 failed=0
# expect NAME WANT CHECK: runs CHECK on $tmp/src and compares its exit status with WANT.
expect() {
  "$3" "$tmp/src" >"$tmp/out" 2>&1
  got=$?
  if [ "$got" -eq "$2" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $1: status $got"
    cat "$tmp/out"
  fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
