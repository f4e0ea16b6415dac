"""Prints the whole-process benchmark's ratios next to their targets.

Arguments: hyperfine's JSON of the copy runs, of the start-up runs, and the
peak-memory lines ("who size kib") of run-bench.sh.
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
        rss.setdefault((who, int(size)), []).append(int(kib))

rows = []


def check(label, value, ok, target):
    rows.append((label, f"{value:.2f}", target, "met" if ok else "MISSED"))


def show_time(name, table):
    print(f"  {name:<22} {table[name] * 1000:9.1f} ms")


print("Medians, all commands of a table in one hyperfine run.")
print("Copy:")
for name in copy:
    show_time(name, copy)
print("Four-line success path:")
for name in start:
    show_time(name, start)
print("Peak memory (median of 3, max RSS):")
for (who, size), values in sorted(rss.items()):
    print(f"  {who + ' ' + str(size) + ' MB':<22} {statistics.median(values):9d} KiB")
print()

for who in ("launcher", "core"):
    big, small = f"{who} 200 MB", f"{who} 20 MB"
    if big not in copy:
        continue
    cat_ratio = copy[big] / copy["cat+sync 200 MB"]
    check(f"{who} / cat+sync (200 MB)", cat_ratio, cat_ratio <= 1.5, "<= 1.5")
    sed_ratio = copy["sed+sync 200 MB"] / copy[big]
    check(f"sed+sync / {who} (200 MB)", sed_ratio, sed_ratio >= 2, ">= 2")
    linear = copy[big] / copy[small]
    check(f"{who} 200 MB / 20 MB", linear, 8 <= linear <= 12, "8 to 12")
    if (who, 20) in rss:
        grow = (statistics.median(rss[(who, 200)]) - statistics.median(rss[(who, 20)])) / 1024
        check(f"{who} memory 200-20 MB (MiB)", grow, grow <= 4, "<= 4")
for ref in ("cat+sync", "sed+sync"):
    ratio = copy[f"{ref} 200 MB"] / copy[f"{ref} 20 MB"]
    rows.append((f"{ref} 200 MB / 20 MB", f"{ratio:.2f}", "(reference)", ""))
if "launcher 4 lines" in start:
    ratio = start["launcher 4 lines"] / start["minimal GTK"]
    check("launcher / minimal GTK (4 lines)", ratio, ratio <= 1.2, "<= 1.2")

width = max(len(r[0]) for r in rows)
print(f"{'ratio':<{width}}  {'value':>7}  {'target':<12} result")
for label, value, target, result in rows:
    print(f"{label:<{width}}  {value:>7}  {target:<12} {result}")
