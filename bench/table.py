"""Prints the pairs of benchmarks of one bench/run as one table.

A benchmark named "<set>/<operation>/quixlib" is the library's; every
"<set>/<operation>/<peer>" of the same run is a peer doing the same work.
Times are the medians of the repetitions (CPU time; real time for
benchmarks measured in real time). Encoders report the encoded size in
the counter "bytes"; those give a size row per pair.
"""
import json
import re
import sys

OURS = "quixlib"


def load(paths):
    results = {}
    for path in paths:
        with open(path) as f:
            text = f.read()
        if not text.strip():
            continue  # a group none of whose benchmarks was selected
        data = json.loads(text)
        for b in data.get("benchmarks", []):
            if b.get("aggregate_name", "median") != "median" or b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"])
            name = re.sub(r"/iterations:\d+", "", name)
            unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
            time = b["cpu_time"]
            for suffix in ("/real_time", "/manual_time"):  # wall-clock or timed by the benchmark itself
                if name.endswith(suffix):
                    name = name[: -len(suffix)]
                    time = b["real_time"]
            results[name] = {"ns": time * unit, "bytes": b.get("bytes")}
    return results


def fmt_time(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.2f} us"
    return f"{ns:.1f} ns"


def main(paths):
    results = load(paths)
    rows = []
    order = ["entry/", "bag200/", "lookup/", "qbset/", "rwlock/", "getior/", "cmsquery/", "namelookup/"]

    def rank(name):
        return next((i for i, prefix in enumerate(order) if name.startswith(prefix)), len(order)), name

    for name, ours in sorted(results.items(), key=lambda item: rank(item[0])):
        parts = name.rsplit("/", 1)
        if len(parts) != 2 or parts[1] != OURS:
            continue
        base = parts[0]
        for other, peer in sorted(results.items()):
            p = other.rsplit("/", 1)
            if len(p) != 2 or p[0] != base or p[1] == OURS:
                continue
            rows.append((base, p[1], fmt_time(ours["ns"]), fmt_time(peer["ns"]), f"{ours['ns'] / peer['ns']:.2f}"))
            if ours["bytes"] and peer["bytes"]:
                rows.append((base.replace("/encode", "/size"), p[1], f"{int(ours['bytes'])} B", f"{int(peer['bytes'])} B",
                             f"{ours['bytes'] / peer['bytes']:.2f}"))
    if not rows:
        print("no pairs of benchmarks in this run")
        return 1
    head = ("what", "peer", "quixlib", "peer", "ours/peer")
    widths = [max(len(str(r[i])) for r in rows + [head]) for i in range(len(head))]
    line = "  ".join("{:<%d}" % w if i < 2 else "{:>%d}" % w for i, w in enumerate(widths))
    print(line.format(*head))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line.format(*r))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
