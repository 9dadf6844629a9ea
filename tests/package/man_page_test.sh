#!/bin/sh
# The man page renders without warnings under groff and mandoc (what man -l uses on Debian, and
# the stricter checker), and documents every HDSWEEP_ variable the program reads.
# Usage: man_page_test.sh PAGE SOURCE_DIR. Exits 77 (skipped) when neither formatter is installed.
set -u
page=$1
src=$2
failed=0
checked=""

if command -v groff >/dev/null 2>&1; then
  checked="$checked groff"
  msgs=$(groff -ww -man -Tutf8 "$page" 2>&1 >/dev/null)
  if [ -n "$msgs" ]; then
    echo "groff warns:"; echo "$msgs"; failed=1
  fi
fi
if command -v mandoc >/dev/null 2>&1; then
  checked="$checked mandoc"
  if ! msgs=$(mandoc -T lint -W warning "$page" 2>&1) || [ -n "$msgs" ]; then
    echo "mandoc -T lint warns:"; echo "$msgs"; failed=1
  fi
fi
if [ -z "$checked" ]; then
  echo "skipped: neither groff nor mandoc is installed"
  exit 77
fi

# The settings live in string literals in the sources ("HDSWEEP_HARDWARE"); build-time macros do not.
for name in $(grep -rhoE '"HDSWEEP_[A-Z0-9_]+"' "$src/src" | tr -d '"' | sort -u); do
  if ! grep -q "^\.B $name\$" "$page"; then
    echo "the ENVIRONMENT section does not describe $name"; failed=1
  fi
done

# Every long option the program understands is in OPTIONS (troff spells a hyphen \-).
for opt in $(grep -rhoE '"--[a-z][a-z-]*"' "$src/src" | tr -d '"' | sort -u); do
  if ! grep -qF -- "$(printf '%s' "$opt" | sed 's/-/\\-/g')" "$page"; then
    echo "the OPTIONS section does not describe $opt"; failed=1
  fi
done

[ $failed -eq 0 ] && echo "man page clean under:$checked"
exit $failed
