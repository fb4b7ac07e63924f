#!/usr/bin/env python3
"""The soak checker fails on each planted fault, and passes a clean run."""
import copy
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_soak  # noqa: E402

T = 2000  # the call time-out of the records, in ms


def scenario(name, **changes):
    r = {"scenario": name, "call_timeout_ms": T, "failed_visibly": {}, "stateful_dead_code10": 0,
         "longest_ms": 120.0, "chosen_while_known_dead": 0}
    r.update(changes)
    return r


def hostile(**changes):
    r = {"scenario": "hostile", "call_timeout_ms": T,
         "silent_server": {"error": "QUIXFrameworkException code 9 All servers are down", "ms": 2010.0},
         "garbage_port_listener": {"error": "QUIXFrameworkException code 9 All CMS are down", "ms": 3.0},
         "slow_server": {"error": "CORBA TIMEOUT", "ms": 2004.0},
         "bystander_calls": 300, "bystander_sessions": 150, "bystander_failed": {}, "bystander_longest_ms": 40.0}
    for key, value in changes.items():
        if isinstance(value, dict) and key in r and isinstance(r[key], dict):
            r[key] = {**r[key], **value}
        else:
            r[key] = value
    return r


CLEAN = [scenario("load"), scenario("crash", stateful_dead_code10=12), scenario("restart-ns"),
         scenario("restart-cms", failed_visibly={"stateless code 9 All CMS are down": 40,
                                                 "stateful code 9 All CMS are down": 9}), hostile()]

PLANTED = [
    ("a stateful death with no fault", "load", scenario("load", stateful_dead_code10=1), "reported dead"),
    ("a stateful death while omniNames restarts", "restart-ns", scenario("restart-ns", stateful_dead_code10=3),
     "reported dead"),
    ("a stateless failure under crashes", "crash",
     scenario("crash", failed_visibly={"stateless CORBA TIMEOUT": 1}), "stateless CORBA TIMEOUT"),
    ("another error while the CMS is down", "restart-cms",
     scenario("restart-cms", failed_visibly={"stateless code 9 All servers are down": 1}), "All servers are down"),
    ("a server chosen while known dead", "crash", scenario("crash", chosen_while_known_dead=2), "known dead"),
    ("a call longer than a time-out", "load", scenario("load", longest_ms=T + 5000.0), "longest call"),
    ("the silent server gives another error", "hostile",
     hostile(silent_server={"error": "QUIXFrameworkException code 2 server not found"}), "silent_server"),
    ("the silent server costs two time-outs", "hostile", hostile(silent_server={"ms": 2 * T + 100.0}),
     "silent_server: took"),
    ("the slow server gives no error", "hostile", hostile(slow_server={"error": "none"}), "slow_server"),
    ("garbage takes a time-out", "hostile", hostile(garbage_port_listener={"ms": float(T)}), "garbage_port_listener"),
    ("the bystander waits behind the silent server", "hostile", hostile(bystander_longest_ms=T - 100.0),
     "bystander waited"),
    ("the bystander fails", "hostile", hostile(bystander_failed={"bystander": 1}), "failed"),
    ("the bystander opens no session", "hostile", hostile(bystander_sessions=0), "no new sessions"),
]


class Checker(unittest.TestCase):
    def test_a_clean_run_passes(self):
        self.assertEqual(check_soak.judge(copy.deepcopy(CLEAN)), [])

    def test_each_planted_fault_fails(self):
        for what, name, record, message in PLANTED:
            with self.subTest(what):
                records = [record if r["scenario"] == name else r for r in copy.deepcopy(CLEAN)]
                bad = check_soak.judge(records)
                self.assertTrue(bad, f"{what}: passed")
                self.assertTrue(any(message in b for b in bad), f"{what}: {bad}")

    def test_nothing_run_fails(self):
        self.assertTrue(check_soak.judge([]))


if __name__ == "__main__":
    unittest.main()
