#!/bin/sh
# Installs the peers the benchmark measures against (dialog, whiptail). As another user it
# prints the command instead and fails, so the benchmark never runs without its peers unnoticed.
exec "$(cd "$(dirname "$0")/.." && pwd)/scripts/deps.sh" bench
