#!/bin/sh
# Builds the libFuzzer targets with clang into ${FUZZ_BUILD_DIR:-build-fuzz} and runs each one
# for ${FUZZ_SECONDS:-60} s on its corpus in fuzz/corpus. Fails on the first finding; the input
# that broke it lands in build-fuzz/artifacts. New inputs go to build-fuzz/corpus, so the kept
# corpus changes only by hand (FUZZ_MERGE=1 merges the new interesting ones into it).
# FUZZ_TARGETS limits the run to some targets: FUZZ_TARGETS="statistics view_text".
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

for tool in clang clang++; do
  command -v $tool >/dev/null 2>&1 && continue
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev >/dev/null ||
      { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang libclang-rt-dev; }
  else
    echo "clang is missing: sudo apt-get install -y clang libclang-rt-dev" >&2
    exit 1
  fi
  break
done
"$top/scripts/deps.sh" fuzz

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DHDSWEEP_FUZZ=ON -DHDSWEEP_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_targets

targets=${FUZZ_TARGETS:-$(cd "$top/fuzz" && ls *_fuzz.cpp | sed 's/_fuzz\.cpp$//')}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in $targets; do
  seeds="$top/fuzz/corpus/$t"
  work="$build/corpus/$t"
  mkdir -p "$seeds" "$work" "$build/artifacts"
  echo "== $t: ${seconds} s"
  if ! "$build/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" "$work" "$seeds" >"$build/$t.log" 2>&1; then
    tail -n 60 "$build/$t.log" >&2
    echo "FINDING in $t: see $build/$t.log and $build/artifacts/" >&2
    status=1
    continue
  fi
  grep -E '^(#[0-9]+\s+DONE|stat::number_of_executed_units|Done )' "$build/$t.log" || true
  if [ "${FUZZ_MERGE:-0}" = 1 ]; then
    "$build/fuzz/${t}_fuzz" -merge=1 "$seeds" "$work" >>"$build/$t.log" 2>&1
  fi
done
exit $status
