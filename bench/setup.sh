#!/bin/sh
# Installs the peers the benchmark measures against (dialog, whiptail). As another user it
# prints the command instead and fails, so the benchmark never runs without its peers unnoticed.
set -e
missing=""
command -v dialog >/dev/null 2>&1 || missing="$missing dialog"
command -v whiptail >/dev/null 2>&1 || missing="$missing whiptail"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Missing packages:$missing" >&2
  echo "Run: sudo apt-get install -y$missing" >&2
  exit 1
fi
