#!/usr/bin/env python3
"""The lab's table and its goals.

Reads the lab's folder: calls.jsonl (one line per request of the client:
"t" start and "d" duration in ms, "stateful", "new", "bound" (the server its
service was bound to), "server" (the one that answered), "ok", "error"),
events.jsonl (the client's routing events, "t" in ms) and timeline.jsonl
(the faults: "what" fault or heal, "fault", "host", "servers" the names the
fault takes away, "t" in ms). Prints one row per fault and exits 1 when a
row misses a goal:

- stateless calls failed visibly: none for a crash, a lost management server
  or naming service; for a silent cut, a link down and a freeze at most the
  call each client thread had in flight when the fault began (each after one
  call time-out), and no later call sent to that host;
- stateful services reported dead (code 10): only those on the lost host;
  every error is one the fault should produce, on the host it hit (no "any
  error passes");
- p99 and longest wait of the requests that do not involve the faulty peer:
  at most 50 ms and 250 ms;
- from the fault to "server-invalidated": at most one call time-out after the
  first request that met it;
- from the heal to the first call served there: at most one probe interval
  and one probe time-out (and a second for the management server's own check
  of a restarted server and for a new session to arrive).
"""
import argparse
import json
import math
import os
import sys

REPORT_FAULTS = ("kill", "cut", "link", "freeze")
SILENT_FAULTS = ("cut", "link", "freeze")
OTHERS_P99_MS = 50.0
OTHERS_LONGEST_MS = 250.0
SLACK_MS = 500.0     # work around a timed-out call
ARRIVAL_MS = 1000.0  # a restarted server seen by the management server, a new session to land on it


def read_lines(path):
    lines = []
    if not os.path.exists(path):
        return lines
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("{"):
                try:
                    lines.append(json.loads(line))
                except json.JSONDecodeError:
                    pass  # a line cut short when the client was stopped
    return lines


def percentile(values, p):
    if not values:
        return 0.0
    values = sorted(values)
    return values[min(len(values) - 1, int(math.ceil(p * len(values))) - 1)]


def fault_windows(timeline, end):
    """Each fault with its heal time and the end of its window (the next fault)."""
    faults = [t for t in timeline if t["what"] == "fault"]
    heals = {(t["fault"], t["host"]): t["t"] for t in timeline if t["what"] == "heal"}
    windows = []
    for i, f in enumerate(faults):
        stop = faults[i + 1]["t"] if i + 1 < len(faults) else end
        windows.append(dict(f, heal=heals.get((f["fault"], f["host"])), end=stop))
    return windows


def judge_fault(w, calls, events, threads, timeout, probe_interval, probe_timeout):
    """One row: its figures and the goals it misses."""
    fault, faulty = w["fault"], set(w.get("servers", []))
    t0, t1 = w["t"], w["end"]
    bad = []
    # Calls that ended in the window (so also those in flight when it began;
    # one still in flight when the next fault began belongs to that one).
    window = [c for c in calls if t0 <= c["t"] + c["d"] < t1]
    started = [c for c in window if c["t"] >= t0]
    on_host = lambda c: c.get("bound") in faulty or c.get("server") in faulty

    invalidated = [e["t"] for e in events
                   if e["event"] == "server-invalidated" and e["server"] in faulty and t0 <= e["t"] < t1]
    t_inv = min(invalidated) if invalidated else None
    if fault == "cms-cut":
        # The first new session that waited for the lost management server
        # (a new session asks it only when the cached servers are gone).
        met = [c["t"] for c in window if c.get("new") and c["d"] >= timeout / 2]
    else:
        met = [c["t"] for c in window if c.get("bound") in faulty]
    t_meet = max(t0, min(met)) if met else None

    # Errors: each one the fault should produce, on the host it hit.
    stateless_failed = [c for c in window if not c["stateful"] and not c["ok"]]
    stateful_dead = [c for c in window if c["stateful"] and not c["ok"] and c.get("error", "").startswith("code 10 ")]
    for c in window:
        if c["ok"]:
            continue
        error = c.get("error", "")
        kind = "stateful" if c["stateful"] else "stateless"
        expected = False
        if fault in REPORT_FAULTS and c.get("bound") in faulty:
            if c["stateful"]:
                expected = error.startswith("code 10 ") or (fault in SILENT_FAULTS and error == "CORBA TIMEOUT")
            else:
                expected = fault in SILENT_FAULTS and error == "CORBA TIMEOUT"
        if not expected:
            bad.append(f"{kind} call failed with {error!r} (bound to {c.get('bound') or 'none'})")
    if fault in SILENT_FAULTS:
        if len(stateless_failed) > threads:
            bad.append(f"{len(stateless_failed)} stateless calls failed, more than the {threads} in flight")
        for c in stateless_failed:
            if not timeout - SLACK_MS <= c["d"] <= timeout + SLACK_MS:
                bad.append(f"a stateless call failed after {c['d']:.0f} ms, not one call time-out")
        if t_inv is not None:
            later = [c for c in started if c["t"] > t_inv + SLACK_MS and c.get("server") in faulty
                     and w["heal"] is not None and c["t"] < w["heal"]]
            later += [c for c in started if c["t"] > t_inv + SLACK_MS and c.get("error") == "CORBA TIMEOUT"
                      and c.get("bound") in faulty]
            if later:
                bad.append(f"{len(later)} calls sent to the lost host after it was found out")

    # Requests that do not involve the faulty peer.
    others = [c["d"] for c in started if c["ok"] and not on_host(c) and (not c["new"] or fault == "ns-cut")]
    p99, longest_other = percentile(others, 0.99), max(others, default=0.0)
    if p99 > OTHERS_P99_MS:
        bad.append(f"p99 of the other requests {p99:.1f} ms (at most {OTHERS_P99_MS:.0f})")
    if longest_other > OTHERS_LONGEST_MS:
        bad.append(f"the longest other request took {longest_other:.0f} ms (at most {OTHERS_LONGEST_MS:.0f})")

    # From the fault to its server's invalidation.
    to_inv = None
    if faulty and met:
        if t_inv is None:
            bad.append("no server-invalidated event although a request met the fault")
        else:
            to_inv = t_inv - t0
            if t_inv - t_meet > timeout + SLACK_MS:
                bad.append(f"server-invalidated {t_inv - t_meet:.0f} ms after the first request that met it "
                           f"(at most {timeout + SLACK_MS:.0f})")

    # From the heal to the first call served there.
    to_back = None
    if faulty and w["heal"] is not None:
        if fault == "cms-cut":
            back = [e["t"] for e in events if e["event"] == "cache-refreshed" and e.get("from") in faulty
                    and e["t"] >= w["heal"]]
        else:
            back = [c["t"] + c["d"] for c in calls if c["ok"] and c.get("server") in faulty and c["t"] >= w["heal"]]
        goal = probe_interval + probe_timeout + ARRIVAL_MS
        if not back:
            bad.append("nothing served there after the heal")
        else:
            to_back = min(back) - w["heal"]
            if to_back > goal:
                bad.append(f"first served there {to_back:.0f} ms after the heal (at most {goal:.0f})")

    row = {
        "fault": fault, "host": w["host"], "calls": len(started),
        "stateless_failed": len(stateless_failed), "stateful_dead": len(stateful_dead),
        "longest": max((c["d"] for c in started), default=0.0),
        "others_p99": p99, "others_longest": longest_other,
        "to_invalidated": to_inv, "to_back": to_back, "bad": bad,
    }
    return row


def judge(calls, events, timeline, threads, timeout, probe_interval, probe_timeout):
    if not timeline:
        return [], ["no fault ran"]
    end = max((c["t"] + c["d"] for c in calls), default=timeline[-1]["t"])
    rows = [judge_fault(w, calls, events, threads, timeout, probe_interval, probe_timeout)
            for w in fault_windows(timeline, end)]
    problems = [f"{r['fault']} {r['host']}: {b}" for r in rows for b in r["bad"]]
    if not calls:
        problems.append("the client made no call")
    return rows, problems


def table(rows, timeout, probe_interval, probe_timeout):
    ms = lambda v: "-" if v is None else f"{v:.0f} ms"
    out = ["| fault | calls | stateless failed visibly | stateful reported dead (code 10) | longest call | "
           "others: p99 / longest | fault → server-invalidated | heal → first call served there | goals |",
           "|---|---|---|---|---|---|---|---|---|"]
    for r in rows:
        out.append(f"| {r['fault']} {r['host']} | {r['calls']} | {r['stateless_failed']} | {r['stateful_dead']} | "
                   f"{r['longest']:.0f} ms | {r['others_p99']:.1f} / {r['others_longest']:.0f} ms | "
                   f"{ms(r['to_invalidated'])} | {ms(r['to_back'])} | {'met' if not r['bad'] else 'MISSED'} |")
    out.append("")
    out.append(f"call time-out {timeout:.0f} ms, probe interval {probe_interval:.0f} ms, probe time-out "
               f"{probe_timeout:.0f} ms; others: p99 <= {OTHERS_P99_MS:.0f} ms, longest <= {OTHERS_LONGEST_MS:.0f} ms")
    return "\n".join(out)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--dir", required=True)
    ap.add_argument("--call-timeout", type=float, required=True, help="seconds")
    ap.add_argument("--probe-interval", type=float, required=True, help="seconds")
    ap.add_argument("--probe-timeout", type=float, required=True, help="seconds")
    a = ap.parse_args(argv[1:])
    calls = read_lines(os.path.join(a.dir, "calls.jsonl"))
    events = read_lines(os.path.join(a.dir, "events.jsonl"))
    timeline = read_lines(os.path.join(a.dir, "timeline.jsonl"))
    threads = len({c["thread"] for c in calls}) or 1
    timeout, interval, probe = a.call_timeout * 1000, a.probe_interval * 1000, a.probe_timeout * 1000
    rows, problems = judge(calls, events, timeline, threads, timeout, interval, probe)
    print(table(rows, timeout, interval, probe))
    if problems:
        print("\nlab: FAILED:\n  " + "\n  ".join(problems))
        return 1
    print("\nlab: every row met its goals")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
