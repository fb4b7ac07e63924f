"""Holds two runs of bench/run side by side: does each row repeat?

    compare.py [--tolerance 0.10] RESULTS_A RESULTS_B

For every pair both runs measured, the median ratio ours/peer of each run
and how far B's lies from A's (relative to A's); for every benchmark
without a peer, its median time in each run, how far B's lies from A's,
and how far that is from the machine's own change. The machine's change is
the median change of the peers' times: the peers' code is the same in both
runs, so their times move only with the machine (a host busier in one run
than in the other). A ratio moves when the library's speed moves against
its peer's; a time without a peer also moves with the machine, so it is
judged after the machine's change is taken out of it. A row that moved by
more than the tolerance (10 % by default) is marked "MOVED", and the script
then exits with status 1, so a claim or a regression check can rest on rows
that repeat.
"""
import argparse
import statistics
import sys

from table import fmt_ratio, fmt_time, measure, print_rows


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tolerance", type=float, default=0.10)
    parser.add_argument("a")
    parser.add_argument("b")
    args = parser.parse_args(argv[1:])

    pairs_a, singles_a = measure(args.a)
    pairs_b, singles_b = measure(args.b)
    by_key = {(m["base"], m["peer"]): m for m in pairs_b}
    rows, moved = [], 0
    for m in pairs_a:
        other = by_key.get((m["base"], m["peer"]))
        if other is None:
            continue
        change = other["ratio"] / m["ratio"] - 1
        flag = "MOVED" if abs(change) > args.tolerance else ""
        moved += bool(flag)
        rows.append((m["base"], m["peer"], fmt_ratio(m["ratio"]), fmt_ratio(other["ratio"]), f"{change:+.1%}", "", flag))
    # The machine's change: the median change of the peers' times.
    peers_a = {(m["base"], m["peer"]): m["peer_ns"] for m in pairs_a}
    peers_b = {(m["base"], m["peer"]): m["peer_ns"] for m in pairs_b}
    common = [k for k in peers_a if k in peers_b and peers_a[k] > 0]
    machine = statistics.median(peers_b[k] / peers_a[k] for k in common) if common else 1.0
    singles = {x["name"]: x for x in singles_b}
    for x in singles_a:
        other = singles.get(x["name"])
        if other is None:
            continue
        change = other["ns"] / x["ns"] - 1
        own = (1 + change) / machine - 1
        flag = "MOVED" if abs(own) > args.tolerance else ""
        moved += bool(flag)
        rows.append((x["name"], "(time)", fmt_time(x["ns"]), fmt_time(other["ns"]), f"{change:+.1%}", f"{own:+.1%}",
                     flag))
    if not rows:
        print("no row was measured in both runs")
        return 1
    if common:
        print(f"machine: the peers' times in run B are {machine - 1:+.1%} from run A's "
              f"(median of {len(common)} peers)\n")
    print_rows(("what", "peer", "run A", "run B", "B vs A", "vs machine", ""), rows, 2)
    print(f"\n{len(rows) - moved} of {len(rows)} rows within {args.tolerance:.0%}; {moved} moved")
    return 1 if moved else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
