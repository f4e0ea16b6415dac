"""Prints the tunnel benchmark's figures: per desktop family the medians of A
(the client alone) and B (the launcher's whole path), traced and untraced,
B/A against the goal, and from the traced runs of B the time of each step.

Input: the benchmark's runs.txt, lines "family kind traced microseconds
prefix", prefix relative to its folder, with prefix.times ("start_ns up_ns") and, for traced runs,
prefix.trace (exec_trace's "time_ns pid netns args" lines); and the client
namespace's link text, so that only the run's own programs count (other
work on the machine may start the same ones).

  tunnel_report.py RUNS NETNS

Exits 1 when a traced run of B lacks a step that every way to the tunnel
has (all but the opener, which a launcher may do without): the chain the
benchmark times is then not the one it names.
"""
import os
import statistics
import sys

GOAL = 1.5
OPTIONAL_STEPS = {"opener"}
# gio-launch-desktop is GIO's own small starter: whatever launches through
# GIO (the launcher, gio open, exo-open) starts it, and it becomes the
# terminal.
OPENERS = {"xdg-open", "gio", "kde-open5", "kde-open", "exo-open", "gio-launch-desktop"}
TERMINALS = {"xterm", "x-terminal-emulator", "uxterm", "konsole", "gnome-terminal", "xfce4-terminal"}
# Each step ends when the first program it names starts after the step before.
STEPS = [
    ("launcher", lambda names: "morvane" in names),
    ("opener", lambda names: bool(OPENERS & names)),
    ("terminal", lambda names: bool(TERMINALS & names)),
    ("runner", lambda names: "morvane-run-script" in names),
    ("script (sh)", lambda names: "sh" in names or "dash" in names),
    ("sudo", lambda names: "sudo" in names),
    ("connect helper", lambda names: "morvane-connect" in names),
    ("client", lambda names: "openconnect" in names),
]


# Steps whose program runs exec at once (GIO's starter becomes the
# terminal, the runner the shell, the helper the client): the kernel's event
# of the first exec is read when the second has happened, so it shows the
# second's command line, or none. Per step: what the process becomes, and
# the name its first exec stands for.
BECOMES = {
    "opener": (STEPS[2][1], "gio-launch-desktop"),
    "runner": (STEPS[4][1], "morvane-run-script"),
    "connect helper": (STEPS[7][1], "morvane-connect"),
}


def names_of(args):
    """The base names of a command line's first two words: the program, and
    the script a shell or interpreter runs."""
    return {os.path.basename(word) for word in args.split()[:2]}


def breakdown(prefix, netns):
    """[(step, ms since the step before)] for one traced run of B, the last
    one up to the tun address, and the number of programs started."""
    with open(prefix + ".times") as f:
        start, up = (int(x) for x in f.read().split())
    events = []
    with open(prefix + ".trace") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 3)
            if len(parts) == 4 and parts[2] == netns and start <= int(parts[0]) <= up:
                events.append((int(parts[0]), int(parts[1]), parts[3]))
    events.sort()
    execs_of, last_names = {}, {}
    for when, pid, args in events:
        execs_of.setdefault(pid, []).append(when)
        last_names[pid] = names_of(args)
    steps, last, i = [], start, 0
    for name, matches in STEPS:
        step_start = i
        while i < len(events):
            when, pid, args = events[i]
            i += 1
            names = names_of(args)
            becomes, first_name = BECOMES.get(name, (None, None))
            if becomes and when != execs_of[pid][-1] and becomes(last_names[pid]):
                names = set(names) | {first_name}
            if matches(names):
                steps.append((name, (when - last) / 1e6))
                last = when
                break
        else:
            steps.append((name, None))
            # A step a launcher may do without: the next is looked for from here.
            i = step_start
    steps.append(("tun address", (up - last) / 1e6))
    return steps, len(events)


def main():
    global missing
    runs = {}
    with open(sys.argv[1]) as f:
        for line in f:
            family, kind, traced, micros, prefix = line.split()
            prefix = os.path.join(os.path.dirname(sys.argv[1]), prefix)
            runs.setdefault(family, []).append((kind, traced == "1", int(micros) / 1000, prefix))
    print(f"Goal: B/A <= {GOAL} (median of the untraced runs).")
    print(f"{'family':<8} {'A ms':>8} {'B ms':>8} {'B/A':>6} {'A traced':>9} {'B traced':>9}  runs (untraced, traced)")
    for family, rows in runs.items():
        def med(kind, traced):
            times = [ms for k, t, ms, _ in rows if k == kind and t == traced]
            return (statistics.median(times) if times else float("nan")), len(times)

        (a, na), (b, nb) = med("A", False), med("B", False)
        (at, nat), (bt, nbt) = med("A", True), med("B", True)
        verdict = "met" if b / a <= GOAL else "missed"
        print(f"{family:<8} {a:8.0f} {b:8.0f} {b / a:6.2f} {at:9.0f} {bt:9.0f}  {nb}, {nbt}  {verdict}")
    for family, rows in runs.items():
        traced_b = [prefix for k, t, _, prefix in rows if k == "B" and t]
        if not traced_b:
            continue
        per_step, programs = {}, []
        for prefix in traced_b:
            steps, count = breakdown(prefix, sys.argv[2])
            programs.append(count)
            for name, ms in steps:
                per_step.setdefault(name, []).append(ms)
                if ms is None and name not in OPTIONAL_STEPS:
                    print(f"{family}: no {name} in the trace {prefix}.trace", file=sys.stderr)
                    missing = True
        print(f"\n{family}: B per step, median of {len(traced_b)} traced runs (ms from the step before; "
              f"programs started in its namespace per run: {statistics.median(programs):.0f})")
        previous = "start"
        for name, values in per_step.items():
            known = [v for v in values if v is not None]
            shown = f"{statistics.median(known):8.1f}" if known else "       -"
            print(f"  {previous + ' -> ' + name:<36} {shown}")
            if known:
                previous = name
    return 1 if missing else 0


missing = False
sys.exit(main())
