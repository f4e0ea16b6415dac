"""Prints the whole-process benchmark's figures and each ratio next to its target.

Each JSON file is one hyperfine invocation (a round). A ratio is taken within
a round, from the medians of its commands; the median over the rounds is
reported, with the lowest and highest round.
"""
import argparse
import json
import statistics

parser = argparse.ArgumentParser()
parser.add_argument("--copy", nargs="+", required=True, help="hyperfine JSON of the copy rounds")
parser.add_argument("--start", nargs="+", required=True, help="hyperfine JSON of the start-up rounds")
parser.add_argument("--rss", required=True, help='peak-memory lines "who size kib"')
parser.add_argument("--sizes", nargs=2, type=int, required=True, help="bytes of the large and the small template")
args = parser.parse_args()


def load_rounds(paths):
    """Each command's median time per round; a command that asked to open its
    script also gets "<command> open", its median time from exec to that
    request."""
    rounds = []
    for path in paths:
        with open(path) as f:
            medians = {}
            for r in json.load(f)["results"]:
                medians[r["command"]] = statistics.median(r["times"])
                if r.get("open_times"):
                    medians[r["command"] + " open"] = statistics.median(r["open_times"])
            rounds.append(medians)
    return rounds


copy = load_rounds(args.copy)
start = load_rounds(args.start)
rss = {}
with open(args.rss) as f:
    for line in f:
        who, size, kib = line.split()
        rss.setdefault((who, size), []).append(int(kib))

print(f"Templates: large {args.sizes[0] / 1e6:.0f} MB, small {args.sizes[1] / 1e6:.0f} MB, four lines.")
print(f"Times: median of each command's runs in each round; {len(copy)} copy and {len(start)} start-up rounds.")
for title, rounds in (("Copy", copy), ("Four-line success path (exec to exit; \"open\": exec to the request)", start)):
    print(f"{title}:")
    for name in rounds[0]:
        times = " ".join(f"{r[name] * 1000:8.1f}" for r in rounds)
        print(f"  {name:<26} {times} ms")
print("Peak memory (max RSS, median of 3):")
for (who, size), values in sorted(rss.items()):
    print(f"  {who + ' ' + size:<22} {statistics.median(values):8d} KiB")
print()

rows = []


def ratio_row(label, rounds, value_of, target=None, ok=None):
    values = [value_of(r) for r in rounds]
    mid = statistics.median(values)
    spread = f"{min(values):.2f}-{max(values):.2f}"
    result = "" if ok is None else ("met" if ok(mid) else "MISSED")
    rows.append((label, f"{mid:.2f}", spread, target or "", result))


# The launcher's copy is plain (read, write, one flush, no thread beside
# it), so it is held to 1.15x the kernel's own copy; the core alone is a
# reference for what the window's start adds.
copy_targets = {"launcher": (1.15, 2.5), "core": (1.5, 2)}
for who, (most, least) in copy_targets.items():
    if f"{who} large" not in copy[0]:
        continue
    ratio_row(f"{who} / cat+sync, large", copy, lambda r: r[f"{who} large"] / r["cat+sync large"],
              f"<= {most:.2f}", lambda v: v <= most)
    ratio_row(f"sed+sync / {who}, large", copy, lambda r: r["sed+sync large"] / r[f"{who} large"],
              f">= {least:g}", lambda v: v >= least)
# The cost that grows with the template: what 176 MB more cost, next to
# what they cost cat+sync. A fixed cost (the process, the toolkit's start,
# the last flush) drops out, whatever part of it the copy hides.
for who in ("launcher", "core", "sed+sync"):
    if f"{who} large" not in copy[0]:
        continue
    judged = who in ("launcher", "core")
    ratio_row(f"{who} growth 20 to 196 MB / cat+sync's", copy,
              lambda r: (r[f"{who} large"] - r[f"{who} small"]) / (r["cat+sync large"] - r["cat+sync small"]),
              "<= 1.10" if judged else "(reference)", (lambda v: v <= 1.10) if judged else None)
for who in ("launcher", "core", "cat+sync", "sed+sync"):
    if f"{who} large" not in copy[0]:
        continue
    ratio_row(f"{who} large / small", copy, lambda r: r[f"{who} large"] / r[f"{who} small"], "(reference)")
if "launcher" in start[0]:
    ratio_row("launcher exec->open / minimal GTK exec->exit", start,
              lambda r: r["launcher open"] / r["minimal GTK"], "<= 0.15", lambda v: v <= 0.15)
    ratio_row("launcher / minimal GTK, 4 lines", start, lambda r: r["launcher"] / r["minimal GTK"],
              "<= 1.05", lambda v: v <= 1.05)
    ratio_row("launcher / GTK + button", start, lambda r: r["launcher"] / r["minimal GTK + button"])
    ratio_row("core / minimal GTK", start, lambda r: r["core"] / r["minimal GTK"])
    ratio_row("core exec->open / minimal GTK", start, lambda r: r["core open"] / r["minimal GTK"])
for who in ("launcher", "core"):
    if (who, "large") in rss:
        grow = (statistics.median(rss[(who, "large")]) - statistics.median(rss[(who, "small")])) / 1024
        rows.append((f"{who} memory large - small, MiB", f"{grow:.2f}", "", "<= 4", "met" if grow <= 4 else "MISSED"))

width = max(len(r[0]) for r in rows)
print(f"{'ratio':<{width}}  {'median':>7}  {'rounds':<11}  {'target':<11} result")
for label, value, spread, target, result in rows:
    print(f"{label:<{width}}  {value:>7}  {spread:<11}  {target:<11} {result}".rstrip())
