"""Prints the table of one bench/run from its results folder.

    table.py RESULTS_DIR

A benchmark named "<set>/<operation>/quixlib" is the library's; every
"<set>/<operation>/<peer>" of the same run is a peer doing the same work,
except "<set>/<operation>/context-<what>": a row shown for context (related
work that is not the same, such as a local read beside a remote query),
listed after the pairs with its time and spread.
Each round of the run measured every benchmark once, next to each other in
time, so each round gives one ratio ours/peer (in slices, the median of the
slices' ratios: in each slice the two ran next to each other). The table gives for each pair
the median times, the median of the per-round ratios and their spread (the
lowest and highest ratio of a round) and, for the CPU-bound pairs, the ratio
of the instructions one iteration executes under callgrind. Encoders report
the encoded size in the counter "bytes"; those give a size row per pair.
Benchmarks of the library without a peer follow with their median time, the
spread of their times and their instruction count. The column "clock" says
what was timed: "cpu" (the process's CPU time) or "wall" (real time).
"""
import glob
import json
import os
import re
import statistics
import sys

OURS = "quixlib"
CONTEXT = "context-"
ORDER = ["entry/", "bag200/", "lookup/", "qbset/", "sessions/", "rwlock/", "getior/", "cmsquery/", "namelookup/",
         "discovery/"]


def base_name(name):
    return re.sub(r"/(real_time|manual_time|iterations:\d+|min_time:[\d.]+)", "", name)


def load_runs(results):
    """{name: {round: ns}}, {name: bytes}, {name: {round: [ns of each
    slice]}} and {name: clock} from the .jsonl files."""
    runs, sizes, slices, clocks = {}, {}, {}, {}
    for path in sorted(glob.glob(os.path.join(results, "*.jsonl"))):
        with open(path) as f:
            for line in f:
                r = json.loads(line)
                if "name" not in r or r.get("error"):
                    continue
                name = base_name(r["name"])
                runs.setdefault(name, {})[r["round"]] = r["ns"]
                if r.get("slices"):
                    slices.setdefault(name, {})[r["round"]] = r["slices"]
                if r.get("bytes"):
                    sizes[name] = r["bytes"]
                if r.get("clock"):
                    clocks[name] = r["clock"]
    return runs, sizes, slices, clocks


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.1f} ns"


def fmt_ratio(r):
    return f"{r:.2f}" if r >= 0.1 else f"{r:.2g}"


def fmt_count(n):
    return f"{n / 1e3:.1f}k" if n >= 1e4 else f"{n:.0f}"


def rank(name):
    return next((i for i, prefix in enumerate(ORDER) if name.startswith(prefix)), len(ORDER)), name


def split(name):
    parts = name.rsplit("/", 1)
    return (parts[0], parts[1]) if len(parts) == 2 else (None, None)


def print_rows(head, rows, right_from):
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    line = "  ".join(("{:<%d}" if i < right_from else "{:>%d}") % w for i, w in enumerate(widths))
    print(line.format(*head))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line.format(*r))


def machine_lines(results):
    try:
        with open(os.path.join(results, "machine.json")) as f:
            m = json.load(f)
    except OSError:
        return []
    pin = f"pinned to core {m['pinned_core']}" if m.get("pinned_core") is not None else "not pinned"
    if m.get("pinned_core") is not None and glob.glob(os.path.join(results, "*.onecore.schedule")):
        pin = "and calls between processes (with their servers) " + pin
    load = lambda key: "/".join(f"{x:.2f}" for x in m.get(key, []))
    return [
        f"machine: {m.get('host')}, {m.get('cpu')}, {m.get('cores')} cores ({m.get('cores_allowed')} usable), "
        f"kernel {m.get('kernel')}",
        f"build: {m.get('build_type')}, {m.get('compiler')}, commit {m.get('commit')}",
        f"runs: {m.get('rounds')} interleaved rounds"
        + (f" ({m['rounds_per_process']} a process)" if m.get("rounds_per_process") else "")
        + f" of {m.get('min_time_s')} s per benchmark, CPU-bound ones {pin}"
        + (f" in {m['slices']} slices" if m.get("slices", 1) > 1 else "")
        + "; "
        f"{m.get('started')} to {m.get('finished')}, load average {load('load_before')} before, "
        f"{load('load_after')} after",
    ]


def round_ratio(runs, slices, name, peer, r):
    """The ratio ours/peer of round r: the median of the ratios of the
    round's slices (in each slice the two ran next to each other) when both
    ran in the same slices, else the ratio of the round's times."""
    ours, theirs = slices.get(name, {}).get(r), slices.get(peer, {}).get(r)
    if ours and theirs and len(ours) == len(theirs) and all(t > 0 for t in theirs):
        return statistics.median(o / t for o, t in zip(ours, theirs))
    return runs[name][r] / runs[peer][r]


def measure(results):
    """The pairs and the singles of one run: a dict per pair (base, peer,
    ours_ns, peer_ns, ratio, low, high, instr, sizes, clock) and per single
    (name, ns, low_ns, high_ns, instr, clock)."""
    runs, sizes, slices, clocks = load_runs(results)
    try:
        with open(os.path.join(results, "callgrind.json")) as f:
            instructions = json.load(f)
    except OSError:
        instructions = {}
    pairs, singles = [], []
    clock_of = lambda *names: "/".join(sorted({clocks.get(n, "?") for n in names}))
    for name in sorted(runs, key=rank):
        base, lib = split(name)
        if lib != OURS:
            continue
        peers = sorted(n for n in runs
                       if split(n)[0] == base and split(n)[1] != OURS and not split(n)[1].startswith(CONTEXT))
        if not peers:
            times = list(runs[name].values())
            singles.append({"name": split(name)[0], "ns": statistics.median(times), "low_ns": min(times),
                            "high_ns": max(times), "instr": instructions.get(name), "clock": clock_of(name)})
        for peer in peers:
            rounds = sorted(set(runs[name]) & set(runs[peer]))
            if not rounds:
                continue
            ratios = [round_ratio(runs, slices, name, peer, r) for r in rounds]
            instr = None
            if name in instructions and peer in instructions and instructions[peer] > 0:
                instr = instructions[name] / instructions[peer]
            both = (sizes[name], sizes[peer]) if sizes.get(name) and sizes.get(peer) else None
            pairs.append({"base": base, "peer": split(peer)[1],
                          "ours_ns": statistics.median(runs[name][r] for r in rounds),
                          "peer_ns": statistics.median(runs[peer][r] for r in rounds),
                          "ratio": statistics.median(ratios), "low": min(ratios), "high": max(ratios),
                          "instr": instr, "sizes": both, "clock": clock_of(name, peer)})
    return pairs, singles


def context_rows(results):
    """The context rows of one run: a dict per row (name, ns, low_ns,
    high_ns, clock)."""
    runs, _, _, clocks = load_runs(results)
    rows = []
    for name in sorted(runs, key=rank):
        lib = split(name)[1]
        if lib is not None and lib.startswith(CONTEXT):
            times = list(runs[name].values())
            rows.append({"name": name, "ns": statistics.median(times), "low_ns": min(times), "high_ns": max(times),
                         "clock": clocks.get(name, "?")})
    return rows


def main(argv):
    results = argv[1]
    measured, single_rows = measure(results)
    context = context_rows(results)
    pairs = []
    for m in measured:
        pairs.append((m["base"], m["peer"], fmt_time(m["ours_ns"]), fmt_time(m["peer_ns"]), fmt_ratio(m["ratio"]),
                      f"{fmt_ratio(m['low'])}-{fmt_ratio(m['high'])}",
                      fmt_ratio(m["instr"]) if m["instr"] is not None else "", m["clock"]))
        if m["sizes"]:
            ours, peer = m["sizes"]
            pairs.append((m["base"].replace("/encode", "/size"), m["peer"], f"{int(ours)} B", f"{int(peer)} B",
                          fmt_ratio(ours / peer), "", "", ""))
    singles = single_rows
    if not pairs and not singles:
        print("no benchmarks of the library in this run")
        return 1
    for line in machine_lines(results):
        print(line)
    print()
    if pairs:
        print_rows(("what", "peer", "quixlib", "peer", "ours/peer", "spread", "instr ours/peer", "clock"), pairs, 2)
    if singles:
        print()
        rows = [(x["name"], fmt_time(x["ns"]), f"{fmt_time(x['low_ns'])}-{fmt_time(x['high_ns'])}",
                 fmt_count(x["instr"]) if x["instr"] is not None else "", x["clock"]) for x in singles]
        print_rows(("without a peer", "quixlib", "spread", "instructions", "clock"), rows, 1)
    if context:
        print()
        rows = [(x["name"], fmt_time(x["ns"]), f"{fmt_time(x['low_ns'])}-{fmt_time(x['high_ns'])}", x["clock"])
                for x in context]
        print_rows(("context (not a peer)", "time", "spread", "clock"), rows, 1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
