#!/usr/bin/env python3
"""Judges the JSON lines quix-soak prints: exits 1 (listing why) unless every
scenario ended clean.

- No call fails visibly, except "All CMS are down" while the management
  server is down (restart-cms).
- No stateful service is reported dead where no server was killed (every
  scenario but crash); where one was, only with code 10 (counted apart).
- No server is chosen for a session while the client knew it dead.
- No call takes longer than one call time-out (and a little) where no peer
  is slow; the hostile peers cost what they should and fail with the error
  they should: a silent server and a server slower than the time-out one
  time-out each, a port listener answering garbage no time-out at all.
- The session that keeps opening new sessions meanwhile never fails and
  never waits long (well under one time-out).
"""
import json
import sys

# Slack over one call time-out for the work around a timed-out call.
SLACK_MS = 1000

HOSTILE = {
    # peer: (the error it must give, the least and the most it may take, in call time-outs)
    "silent_server": ("QUIXFrameworkException code 9 All servers are down", 0.9, 1.0),
    "garbage_port_listener": ("QUIXFrameworkException code 9 All CMS are down", 0.0, 0.0),
    "slow_server": ("CORBA TIMEOUT", 0.9, 1.0),
}


def judge(records):
    bad = []
    seen = set()
    for r in records:
        s = r["scenario"]
        seen.add(s)
        timeout = r.get("call_timeout_ms")
        if timeout is None:
            bad.append(f"{s}: no call_timeout_ms in the record")
            continue
        if s == "hostile":
            for peer, (error, least, most) in HOSTILE.items():
                got = r[peer]
                if got["error"] != error:
                    bad.append(f"hostile {peer}: {got['error']!r}, expected {error!r}")
                if not least * timeout <= got["ms"] <= most * timeout + SLACK_MS:
                    bad.append(f"hostile {peer}: took {got['ms']:.0f} ms, expected "
                               f"{least * timeout:.0f}..{most * timeout + SLACK_MS:.0f} ms")
            if r["bystander_failed"]:
                bad.append(f"hostile: the session opening new sessions failed {r['bystander_failed']}")
            if r.get("bystander_sessions", 0) < 2:
                bad.append("hostile: the bystander opened no new sessions")
            if r["bystander_longest_ms"] > 0.8 * timeout:
                bad.append(f"hostile: the bystander waited {r['bystander_longest_ms']:.0f} ms "
                           f"(at most {0.8 * timeout:.0f} ms)")
            continue
        for kind, n in r["failed_visibly"].items():
            if s == "restart-cms" and kind in ("stateless code 9 All CMS are down", "stateful code 9 All CMS are down"):
                continue  # documented while the management server is down
            bad.append(f"{s}: {n} x {kind}")
        if s != "crash" and r["stateful_dead_code10"]:
            bad.append(f"{s}: {r['stateful_dead_code10']} stateful services reported dead with no server killed")
        if r.get("chosen_while_known_dead", 0):
            bad.append(f"{s}: a server was chosen while known dead ({r['chosen_while_known_dead']})")
        if r["longest_ms"] > timeout + SLACK_MS:
            bad.append(f"{s}: the longest call took {r['longest_ms']:.0f} ms (at most {timeout + SLACK_MS:.0f} ms)")
    if not seen:
        bad.append("no scenario ran")
    return bad


def main(argv):
    records = []
    for line in open(argv[1]):
        line = line.strip()
        if line.startswith("{"):
            records.append(json.loads(line))
    bad = judge(records)
    if bad:
        print("soak: FAILED:\n  " + "\n  ".join(bad))
        return 1
    print("soak: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
