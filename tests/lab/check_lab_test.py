#!/usr/bin/env python3
"""The lab's checker passes a clean run and fails on each planted fault."""
import copy
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_lab  # noqa: E402

T, INTERVAL, PROBE = 2000.0, 1000.0, 2000.0
SERVERS = ["rep1", "rep2", "rep3"]
FAULTS = [("kill", "rep1", ["rep1"]), ("cut", "rep2", ["rep2"]), ("link", "rep3", ["rep3"]),
          ("freeze", "rep1", ["rep1"]), ("cms-cut", "cms1", ["cms1", "10.1.1.11"]), ("ns-cut", "ns", [])]
SPAN, HOLD = 20000.0, 8000.0  # each fault's window, and how long it is held


def clean_run():
    """A run as the lab should see it: two threads calling every 20 ms on the
    servers in turn, each fault met and found out as it should be."""
    calls, events, timeline = [], [], []
    for i, (fault, host, servers) in enumerate(FAULTS):
        t0 = 1_000_000 + i * SPAN
        heal = t0 + HOLD
        timeline.append({"what": "fault", "fault": fault, "host": host, "servers": servers, "t": t0})
        timeline.append({"what": "heal", "fault": fault, "host": host, "t": heal})
        for thread in range(2):
            t = t0 + 100 + thread * 7
            n = 0
            while t < t0 + SPAN - 100:
                server = SERVERS[(n + thread) % 3]
                lost = server in servers and t < heal + 1500
                if lost:
                    server = "rep3" if server != "rep3" else "rep2"
                calls.append({"t": t, "d": 2.0, "thread": thread, "stateful": n % 5 == 4, "new": n % 10 == 0,
                              "bound": server, "server": server, "ok": True})
                t += 20
                n += 1
        if fault in check_lab.REPORT_FAULTS:
            silent = fault in check_lab.SILENT_FAULTS
            # The call in flight on the lost host (a crash's is answered by
            # another server at once), and a cursor there.
            calls.append({"t": t0 - 5 if silent else t0 + 5, "d": T if silent else 3.0, "thread": 0, "stateful": False, "new": False,
                          "bound": host, "server": "", "ok": not silent,
                          **({"error": "CORBA TIMEOUT"} if silent else {"server": "rep2" if host != "rep2" else "rep3"})})
            calls.append({"t": t0 + 30, "d": 1.0, "thread": 1, "stateful": True, "new": False, "bound": host,
                          "server": "", "ok": False, "error": "code 10 The service is dead"})
            events.append({"t": (t0 - 5 + T) if silent else t0 + 8, "event": "server-invalidated", "server": host})
            calls.append({"t": heal + 1200, "d": 2.0, "thread": 1, "stateful": False, "new": True, "bound": host,
                          "server": host, "ok": True})
        elif fault == "cms-cut":
            calls.append({"t": t0 + 50, "d": T + 5, "thread": 0, "stateful": False, "new": True, "bound": "rep2",
                          "server": "rep2", "ok": True})
            events.append({"t": t0 + 50 + T, "event": "server-invalidated", "server": "cms1"})
            events.append({"t": heal + 1500, "event": "cache-refreshed", "server": "", "from": "10.1.1.11"})
    calls.sort(key=lambda c: c["t"])
    return calls, events, timeline


def judge(run):
    calls, events, timeline = run
    return check_lab.judge(calls, events, timeline, 2, T, INTERVAL, PROBE)


def planted(what):
    calls, events, timeline = copy.deepcopy(clean_run())
    t = {f[0]: 1_000_000 + i * SPAN for i, f in enumerate(FAULTS)}
    if what == "a stateless failure under a crash":
        calls.append({"t": t["kill"] + 40, "d": 3.0, "thread": 0, "stateful": False, "new": False, "bound": "rep1",
                      "server": "", "ok": False, "error": "CORBA COMM_FAILURE"})
    elif what == "a cursor reported dead on another host":
        calls.append({"t": t["cut"] + 300, "d": 1.0, "thread": 1, "stateful": True, "new": False, "bound": "rep1",
                      "server": "", "ok": False, "error": "code 10 The service is dead"})
    elif what == "an error while the naming service is cut off":
        calls.append({"t": t["ns-cut"] + 300, "d": 1.0, "thread": 1, "stateful": False, "new": True, "bound": "",
                      "server": "", "ok": False, "error": "code 9 All CMS are down"})
    elif what == "another error under a freeze":
        calls.append({"t": t["freeze"] + 10, "d": T, "thread": 1, "stateful": False, "new": False, "bound": "rep1",
                      "server": "", "ok": False, "error": "CORBA TRANSIENT"})
    elif what == "more failures than calls in flight":
        for thread in range(3):
            calls.append({"t": t["link"] + 10 + thread, "d": T, "thread": thread, "stateful": False, "new": False,
                          "bound": "rep3", "server": "", "ok": False, "error": "CORBA TIMEOUT"})
    elif what == "a call sent to the host after it was found out":
        calls.append({"t": t["cut"] + T + 2000, "d": T, "thread": 1, "stateful": False, "new": False,
                      "bound": "rep2", "server": "", "ok": False, "error": "CORBA TIMEOUT"})
    elif what == "a slow request of another host":
        calls.append({"t": t["freeze"] + 500, "d": 300.0, "thread": 1, "stateful": False, "new": False,
                      "bound": "rep2", "server": "rep2", "ok": True})
    elif what == "many slow requests of other hosts":
        for k in range(200):
            calls.append({"t": t["kill"] + 3000 + k, "d": 60.0, "thread": 0, "stateful": False, "new": False,
                          "bound": "rep2", "server": "rep2", "ok": True})
    elif what == "a late invalidation":
        events[:] = [e for e in events if not (e["event"] == "server-invalidated" and e["server"] == "rep2")]
        events.append({"t": t["cut"] + 2 * T + 1000, "event": "server-invalidated", "server": "rep2"})
    elif what == "no invalidation at all":
        events[:] = [e for e in events if not (e["event"] == "server-invalidated" and e["server"] == "rep3")]
    elif what == "a slow return":
        calls[:] = [c for c in calls if not (c.get("server") == "rep1" and c["t"] >= t["freeze"] + HOLD
                                             and c["t"] < t["freeze"] + HOLD + 5000)]
    elif what == "the management server never used again":
        events[:] = [e for e in events if e["event"] != "cache-refreshed"]
    calls.sort(key=lambda c: c["t"])
    return calls, events, timeline


PLANTED = [
    ("a stateless failure under a crash", "COMM_FAILURE"),
    ("a cursor reported dead on another host", "bound to rep1"),
    ("an error while the naming service is cut off", "All CMS are down"),
    ("another error under a freeze", "TRANSIENT"),
    ("more failures than calls in flight", "more than the 2 in flight"),
    ("a call sent to the host after it was found out", "after it was found out"),
    ("a slow request of another host", "longest other request"),
    ("many slow requests of other hosts", "p99 of the other requests"),
    ("a late invalidation", "after the first request that met it"),
    ("no invalidation at all", "no server-invalidated event"),
    ("a slow return", "after the heal"),
    ("the management server never used again", "nothing served there"),
]


class Checker(unittest.TestCase):
    def test_a_clean_run_passes(self):
        rows, problems = judge(clean_run())
        self.assertEqual(problems, [])
        self.assertEqual([r["fault"] for r in rows], [f[0] for f in FAULTS])
        self.assertEqual([r["stateless_failed"] for r in rows], [0, 1, 1, 1, 0, 0])

    def test_each_planted_fault_fails(self):
        for what, message in PLANTED:
            with self.subTest(what):
                _, problems = judge(planted(what))
                self.assertTrue(problems, f"{what}: passed")
                self.assertTrue(any(message in p for p in problems), f"{what}: {problems}")

    def test_nothing_run_fails(self):
        self.assertTrue(check_lab.judge([], [], [], 1, T, INTERVAL, PROBE)[1])


if __name__ == "__main__":
    unittest.main()
