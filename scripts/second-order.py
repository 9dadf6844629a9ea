#!/usr/bin/env python3
"""Writes cmake/second.ld: the functions a run's second executes, placed side by side.

    scripts/second-order.py BUILD_DIR

Runs the benchmark's instruction count (two callgrind runs of different lengths) with the
profiles kept, takes every function of the program whose own instructions grow with the run's
length, and lists their sections in the order the linker placed them. A second that wakes with
cold caches then fetches its code from a few neighbouring pages instead of dozens scattered over
the program. A function renamed since is no longer matched and is simply placed as before.
Functions are taken by name from every object callgrind names (it does not tell the program's
own grouped section as the program's), and only those the program defines are listed.
"""
import os
import re
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
binary = os.path.join(build, "hdsweep")


def self_costs(profile):
    """Own instructions per function, by demangled name."""
    costs, names, fn, skip = {}, {}, None, False
    for line in open(profile):
        if line.startswith(("fn=", "cfn=")):
            m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
            if m.group(2):
                names[m.group(1)] = m.group(2)
            if line.startswith("fn="):
                fn = names[m.group(1)]
        elif line.startswith("calls="):
            skip = True  # the next line is the call's inclusive cost
        elif line[:1].isdigit() or line[:1] in "+-*":
            if skip:
                skip = False
                continue
            parts = line.split()
            if fn and len(parts) >= 2:
                costs[fn] = costs.get(fn, 0) + int(parts[-1])
    return costs


with tempfile.TemporaryDirectory() as keep:
    env = dict(os.environ, HS_BENCH_PROFILES=keep)
    subprocess.run([os.path.join(build, "hs_bench"), "--binary", binary, "--instructions"], env=env, check=True)
    short, long = (self_costs(os.path.join(keep, "callgrind.%d.out" % n)) for n in (5, 15))

second = {re.sub(r"'\d+$", "", f) for f, v in long.items() if v > short.get(f, 0)}
mangled = subprocess.run(["nm", "-n", binary], capture_output=True, text=True, check=True).stdout.splitlines()
plain = subprocess.run(["nm", "-n", "-C", binary], capture_output=True, text=True, check=True).stdout.splitlines()
symbols = []
for raw, demangled in zip(mangled, plain):
    r, d = raw.split(" ", 2), demangled.split(" ", 2)
    if len(r) == 3 and r[1] in "tTwW" and d[2] in second and r[2] not in symbols:
        symbols.append(r[2])

with open(os.path.join(top, "cmake", "second.ld"), "w") as out:
    out.write("/* Written by scripts/second-order.py: the code a run's second executes, kept together. */\n")
    out.write("SECTIONS\n{\n  .text.second :\n  {\n")
    for s in symbols:
        out.write("    *(.text.%s)\n" % s)
    out.write("  }\n}\nINSERT BEFORE .text;\n")
print("%d functions of a second, %d sections" % (len(second), len(symbols)))
