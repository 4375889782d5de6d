#!/usr/bin/env bash
# Runs one test program on an X server of its own. Display tests then run side by side: no test
# waits for another's turn on a shared pointer and focus, and no test sees another's windows.
# The server picks a free display number and reports it once it accepts connections.
set -u
command -v Xvfb >/dev/null 2>&1 || { echo "own_display.sh: Xvfb is not installed" >&2; exit 1; }
number_file=$(mktemp "${TMPDIR:-/tmp}/vesk-display.XXXXXX")
log_file=$number_file.log
server=
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    # A server that does not go within a few seconds must not hold the test until its time-out.
    for _ in $(seq 1 100); do
      kill -0 "$server" 2>/dev/null || break
      sleep 0.05
    done
    kill -9 "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -f "$number_file" "$log_file"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# -noreset: without it the server resets whenever its last client leaves and drops connections
# that arrive meanwhile.
# VESK_XVFB_OPTIONS adds options of the server a test needs (+iglx for indirect contexts).
# shellcheck disable=SC2086
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX ${VESK_XVFB_OPTIONS:-} \
  3>"$number_file" >"$log_file" 2>&1 &
server=$!
number=
for _ in $(seq 1 300); do
  # The number is complete once its line is.
  if [ "$(wc -l <"$number_file")" -ge 1 ]; then
    number=$(head -n 1 "$number_file")
    break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.02
done
if [ -z "$number" ]; then
  echo "own_display.sh: Xvfb did not start:" >&2
  cat "$log_file" >&2
  exit 1
fi
# Many tests draw at once, each on its own server: the software rasteriser's threads per context
# are kept few so they do not crowd each other out. No accessibility bus is started per server.
export LP_NUM_THREADS=${LP_NUM_THREADS:-2} NO_AT_BRIDGE=1
output_file=$number_file.out
trap 'rm -f "$output_file"; finish' EXIT
# The hardware check opens QV_HWDISPLAY, else ":0": it asks the test's own server too, so no
# test waits on a display that other tests share.
run_once() {
  DISPLAY=:$number QV_HWDISPLAY=:$number "$@" >"$output_file" 2>&1
  status=$?
  cat "$output_file"
  return $status
}
run_once "$@"
status=$?
# The leak checker stops every thread of the process at its exit; now and then its tracer
# itself crashes on a thread the toolkit or the GL driver is just ending, or on the thread-local
# blocks of a library the driver opened. Only a run whose tests all passed and that ended that
# way is run once more, its leaks searched without thread-local storage: any failure of a test
# stands.
if [ "$status" -ne 0 ] && grep -q "LeakSanitizer has encountered a fatal error" "$output_file" &&
   grep -q '^\[  PASSED  \]' "$output_file" && ! grep -q '^\[  FAILED  \]' "$output_file"; then
  echo "own_display.sh: the leak checker's tracer crashed after the tests passed; running once more"
  # Without thread-local storage searched, what the dynamic loader keeps of the libraries the
  # toolkit and the driver opened is only reachable through the loader, and the blocks glib
  # keeps per thread only through that storage: not leaks of ours.
  loader_file=$number_file.supp
  printf 'leak:ld-linux-x86-64.so\nleak:libglib-2.0.so\n' >"$loader_file"
  trap 'rm -f "$output_file" "$loader_file"; finish' EXIT
  case ${LSAN_OPTIONS:-} in
    *suppressions=*) export LSAN_OPTIONS=$LSAN_OPTIONS:use_tls=0 ;;
    *) export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}use_tls=0:suppressions=$loader_file ;;
  esac
  run_once "$@"
  status=$?
fi
exit $status
