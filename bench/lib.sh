# Helpers of the benchmark scripts (sourced).

# torvan_in BUILD_DIR: the absolute path of BUILD_DIR/torvan; a message and
# exit status 1 where it is not built.
torvan_in() {
  local bin
  bin="$(cd "$1" 2>/dev/null && pwd)/torvan"
  if [[ ! -x "$bin" ]]; then
    echo "torvan not found in $1 (build it first)" >&2
    return 1
  fi
  echo "$bin"
}

# enter_scratch: makes a folder that is removed when the script exits
# (its path in $work) and goes into it.
enter_scratch() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}
