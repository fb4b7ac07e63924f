#!/usr/bin/python3
"""Watches a status page in headless Chromium as a person would: opens it
once (never reloads it), reads its DOM every 100 ms and prints a JSON line
whenever what it shows changes:
  {"event": "ready"}                                  the browser is up
  {"event": "page", "loaded": bool, "servers": {NAME: "up"|"down"}, "naming": TEXT,
   "connection": TEXT, "feed": N, "sameDocument": bool, "rows": N}
after each change it saves a screenshot as --screenshot. It ends when its
standard input ends (or after --limit seconds) and takes Chromium down with
it. Drives Chromium through the DevTools protocol (python3-websocket)."""
import argparse
import base64
import ctypes
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

READ_DOM = r"""(() => {
  if (window.__pagewatchMark === undefined) window.__pagewatchMark = document.timeline.currentTime;
  const servers = {};
  for (const tr of document.querySelectorAll("#kinds tr[data-server]"))
    servers[tr.dataset.server] = tr.querySelector(".state").textContent;
  const text = (id) => { const e = document.getElementById(id); return e && !e.hidden ? e.textContent : ""; };
  return JSON.stringify({
    loaded: document.body && document.body.dataset.loaded === "true",
    servers, naming: text("naming"), connection: text("connection"),
    feed: document.querySelectorAll("#feed li").length,
    rows: document.querySelectorAll("#kinds tr[data-server]").length,
    mark: window.__pagewatchMark });
})()"""


def say(line):
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()


class DevTools:
    def __init__(self, url):
        self.ws = websocket.create_connection(url, timeout=30)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            message = json.loads(self.ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})


def start_browser(profile, width, height):
    def die_with_parent():
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG

    browser = subprocess.Popen(
        ["chromium", "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-extensions", "--disable-background-networking", "--remote-debugging-port=0",
         "--remote-debugging-address=127.0.0.1", f"--user-data-dir={profile}", f"--window-size={width},{height}",
         "about:blank"],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True, preexec_fn=die_with_parent)
    port_file = os.path.join(profile, "DevToolsActivePort")
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if os.path.exists(port_file):
            lines = open(port_file).read().split()
            if len(lines) >= 2:
                return browser, int(lines[0])
        if browser.poll() is not None:
            raise RuntimeError(f"chromium ended with status {browser.returncode}")
        time.sleep(0.1)
    raise RuntimeError("chromium did not open its DevTools port within 30 s")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--url", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--limit", type=float, default=120)
    parser.add_argument("--size", default="1280x900")
    args = parser.parse_args()
    width, height = (int(v) for v in args.size.split("x"))

    done = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), done.set()), daemon=True).start()
    with tempfile.TemporaryDirectory(prefix="pagewatch.") as profile:
        browser, port = start_browser(profile, width, height)
        try:
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=10) as r:
                page = next(t for t in json.load(r) if t["type"] == "page")
            tools = DevTools(page["webSocketDebuggerUrl"])
            tools.call("Page.enable")
            say({"event": "ready"})
            tools.call("Page.navigate", url=args.url)
            first_mark, last = None, None
            deadline = time.monotonic() + args.limit
            while not done.is_set() and time.monotonic() < deadline:
                value = tools.call("Runtime.evaluate", expression=READ_DOM, returnByValue=True)
                state = json.loads(value.get("result", {}).get("value") or "{}")
                mark = state.pop("mark", None)
                if first_mark is None and state.get("loaded"):
                    first_mark = mark
                # The document the page opened with is still there (no reload).
                state["sameDocument"] = first_mark is not None and mark == first_mark
                if state != last:
                    last = state
                    shot = tools.call("Page.captureScreenshot", format="png")
                    with open(args.screenshot + ".tmp", "wb") as f:
                        f.write(base64.b64decode(shot["data"]))
                    os.replace(args.screenshot + ".tmp", args.screenshot)
                    say(dict(event="page", **state))
                time.sleep(0.1)
        finally:
            os.killpg(browser.pid, signal.SIGTERM)
            try:
                browser.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(browser.pid, signal.SIGKILL)
                browser.wait()


if __name__ == "__main__":
    main()
