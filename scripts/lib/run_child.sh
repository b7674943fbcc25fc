# Sourced by the wrapper scripts: runs "$@" as a child that a SIGINT or SIGTERM to the wrapper is
# passed on to, and sets `status` to its exit status once it has really ended.
run_child() {
  "$@" &
  local child=$!
  trap 'kill -TERM "$child" 2>/dev/null' INT TERM
  wait "$child"
  status=$?
  # A signal interrupts the first wait; the command's own status comes from the second.
  if kill -0 "$child" 2>/dev/null; then
    wait "$child"
    status=$?
  fi
}
