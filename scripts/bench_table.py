#!/usr/bin/env python3
"""Prints Google Benchmark JSON files as lines "name value unit".

With --select REGEX it reads benchmark names (--benchmark_list_tests) from stdin instead and
prints a --benchmark_filter that runs exactly those whose name, as listed or as printed here,
matches REGEX without regard to case; nothing when none does.

Per benchmark: its time per iteration, bytes_per_second as MB/s, items_per_second as items/s,
and every other counter with the counter's name as its unit (so a benchmark that sets
counters["bytes/header"] prints "<name> <value> bytes/header").
"""
import json
import re
import sys


def printed_name(name):
    return name.replace("/", "_").replace(":", "_")


def select(pattern, names):
    wanted = re.compile(pattern, re.IGNORECASE)
    picked = [n for n in names if n and (wanted.search(n) or wanted.search(printed_name(n)))]
    if not picked:
        return ""
    # Escaped by hand: only what is special in a benchmark filter.
    escape = lambda n: re.sub(r"([.^$*+?()\[\]{}|\\])", r"\\\1", n)
    return "^(" + "|".join(escape(n) for n in picked) + ")$"


def fmt(v):
    if v == 0:
        return "0"
    if abs(v) >= 100:
        return "%.0f" % v
    if abs(v) >= 1:
        return "%.2f" % v
    return "%.4g" % v


def main(paths):
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
                continue
            name = printed_name(b["name"])
            if b.get("aggregate_name") == "median":
                name = name.rsplit("_median", 1)[0]
            print(name, fmt(b["real_time"]), b.get("time_unit", "ns"))
            skip = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads",
                    "iterations", "real_time", "cpu_time", "time_unit", "family_index",
                    "per_family_instance_index", "aggregate_name", "aggregate_unit",
                    "error_occurred", "error_message", "label"}
            for key, value in b.items():
                if key in skip or not isinstance(value, (int, float)):
                    continue
                if key == "bytes_per_second":
                    print(name, fmt(value / 1e6), "MB/s")
                elif key == "items_per_second":
                    print(name, fmt(value), "items/s")
                else:
                    print(name, fmt(value), key)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--select":
        print(select(sys.argv[2], sys.stdin.read().splitlines()))
    else:
        main(sys.argv[1:])
