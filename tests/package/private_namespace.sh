# Sourced by the machine checks, which run as root in a mount namespace of their own so that every
# mount they make vanishes with them, whatever ends them.
# private_namespace VAR SKIP_REASON "TOOL..." "$0" "$@": returns inside the namespace (VAR is 1
# there); otherwise checks for root and the tools and runs the script again inside one. Exits 77
# (skipped) where that cannot be done.
private_namespace() {
  pn_var=$1
  pn_why=$2
  pn_tools=$3
  shift 3
  eval "pn_inside=\${$pn_var:-0}"
  [ "$pn_inside" = 1 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: $pn_why"
    exit 77
  fi
  for tool in unshare $pn_tools; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "skipped: this machine does not allow a private mount namespace"
    exit 77
  fi
  export "$pn_var=1"
  exec unshare -m --propagation private sh "$@"
}

# Keys for the program in a pseudo-terminal: Esc on standard output once SCREEN shows the main
# window (waiting up to TRIES fifths of a second), then time for the program to end.
# esc_at_main_window SCREEN TRIES
esc_at_main_window() {
  ew_i=0
  while [ $ew_i -lt "$2" ] && ! grep -aq "Available Drives" "$1" 2>/dev/null; do
    sleep 0.2
    ew_i=$((ew_i + 1))
  done
  sleep 0.3
  printf '\033'
  sleep 5
}
