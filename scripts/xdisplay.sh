# Sourced by the scripts: makes sure an X display with GLX is there for the display and GL tests.
# Some components open ":0" by name, so a server of our own is started as ":0" when that display
# is free; a running server is reused. A server started here is stopped when the script exits.

vesk_display_alive() {
  xdpyinfo -display "$1" >/dev/null 2>&1
}

vesk_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && vesk_display_alive "$DISPLAY"; then
    return 0
  fi
  if vesk_display_alive :0; then
    export DISPLAY=:0
    return 0
  fi
  local num=0
  # A lock left by a dead server keeps Xvfb from starting on that number.
  if [ -e /tmp/.X0-lock ]; then
    local pid
    pid=$(tr -d ' ' </tmp/.X0-lock 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      num=99
    else
      rm -f /tmp/.X0-lock /tmp/.X11-unix/X0
    fi
  fi
  # -noreset: without it the server resets whenever its last client leaves and drops
  # connections that arrive meanwhile, which short test processes taking turns keep causing.
  Xvfb ":$num" -screen 0 1280x1024x24 -nolisten tcp -noreset +extension GLX >/tmp/vesk-xvfb-$num.log 2>&1 &
  VESK_XVFB_PID=$!
  trap 'kill "$VESK_XVFB_PID" 2>/dev/null || true' EXIT
  local i
  for i in $(seq 1 100); do
    if vesk_display_alive ":$num"; then
      export DISPLAY=":$num"
      return 0
    fi
    sleep 0.1
  done
  echo "Xvfb did not start on :$num (see /tmp/vesk-xvfb-$num.log)" >&2
  return 1
}
