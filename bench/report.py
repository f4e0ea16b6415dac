"""Prints the whole-process benchmark's figures and each ratio next to its target.

Arguments: hyperfine's JSON of the copy runs and of the start-up runs, the
peak-memory lines ("who size kib") of run-bench.sh, and the sizes in bytes
of the large and the small template.
"""
import json
import statistics
import sys


def medians(path):
    with open(path) as f:
        return {r["command"]: statistics.median(r["times"]) for r in json.load(f)["results"]}


copy = medians(sys.argv[1])
start = medians(sys.argv[2])
rss = {}
with open(sys.argv[3]) as f:
    for line in f:
        who, size, kib = line.split()
        rss.setdefault((who, size), []).append(int(kib))
large_mb, small_mb = int(sys.argv[4]) / 1e6, int(sys.argv[5]) / 1e6

print(f"Templates: large {large_mb:.0f} MB, small {small_mb:.0f} MB, four lines.")
print("Medians; the commands of each table ran in one hyperfine invocation.")
print("Copy:")
for name, seconds in copy.items():
    print(f"  {name:<24} {seconds * 1000:9.1f} ms")
print("Four-line success path:")
for name, seconds in start.items():
    print(f"  {name:<24} {seconds * 1000:9.1f} ms")
print("Peak memory (max RSS, median of 3):")
for (who, size), values in sorted(rss.items()):
    print(f"  {who + ' ' + size:<24} {statistics.median(values):9d} KiB")
print()

rows = []


def check(label, value, ok, target):
    rows.append((label, f"{value:.2f}", target, "met" if ok else "MISSED"))


def note(label, value):
    rows.append((label, f"{value:.2f}", "", ""))


for who in ("launcher", "core"):
    if f"{who} large" not in copy:
        continue
    large, small, four = (copy[f"{who} {size}"] for size in ("large", "small", "four"))
    ratio = large / copy["cat+sync large"]
    check(f"{who} / cat+sync (large)", ratio, ratio <= 1.5, "<= 1.5")
    ratio = copy["sed+sync large"] / large
    check(f"sed+sync / {who} (large)", ratio, ratio >= 2, ">= 2")
    ratio = large / small
    check(f"{who} large / small", ratio, 8 <= ratio <= 12, "8 to 12")
    note(f"  less the four-line time", (large - four) / (small - four))
    grow = (statistics.median(rss[(who, "large")]) - statistics.median(rss[(who, "small")])) / 1024
    check(f"{who} memory large - small, MiB", grow, grow <= 4, "<= 4")
for ref in ("cat+sync", "sed+sync"):
    large, small, four = (copy[f"{ref} {size}"] for size in ("large", "small", "four"))
    note(f"{ref} large / small", large / small)
    note(f"  less the four-line time", (large - four) / (small - four))
if "launcher" in start:
    ratio = start["launcher"] / start["minimal GTK"]
    check("launcher / minimal GTK (4 lines)", ratio, ratio <= 1.2, "<= 1.2")
    note("launcher / minimal GTK + button", start["launcher"] / start["minimal GTK + button"])
    note("core / minimal GTK", start["core"] / start["minimal GTK"])

width = max(len(r[0]) for r in rows)
print(f"{'ratio':<{width}}  {'value':>7}  {'target':<8} result")
for label, value, target, result in rows:
    print(f"{label:<{width}}  {value:>7}  {target:<8} {result}".rstrip())
