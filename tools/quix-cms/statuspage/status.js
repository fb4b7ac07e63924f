// The status page: the status from /api/status, the discovery events from
// /api/events (server-sent), each event also refreshing the status. Plain
// DOM; rows are built as text nodes, never as HTML, whatever a name holds.
"use strict";

const byId = (id) => document.getElementById(id);
const MAX_FEED = 200;
let refreshTimer = null;

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (k === "class") e.className = v; else e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : c === undefined || c === null ? "" : String(c));
  return e;
}

function address(host, port) { return host ? host + ":" + port : ""; }

function banner(id, text, tone) {
  const b = byId(id);
  b.hidden = !text;
  b.textContent = text || "";
  b.className = "banner " + (tone || "");
}

function renderCluster(servers) {
  const body = document.querySelector("#cluster tbody");
  const rows = servers.map((s) => el("tr", { class: s.up ? "up" : "down" },
    el("td", {}, s.name + (s.self ? " (this one)" : "")), el("td", { class: "state" }, s.up ? "up" : "down"),
    el("td", {}, s.since), el("td", {}, address(s.host, s.port))));
  body.replaceChildren(...rows);
}

function renderKinds(kinds) {
  const filter = byId("filter").value.trim().toLowerCase();
  const sections = kinds.map((k) => {
    const up = k.servers.filter((s) => s.up).length;
    const rows = k.servers.map((s) => {
      const tr = el("tr", { class: s.up ? "up" : "down", "data-server": s.name, "data-kind": k.kind },
        el("td", {}, s.name), el("td", { class: "state" }, s.up ? "up" : "down"), el("td", {}, s.since),
        el("td", { class: "reason" }, s.reason), el("td", {}, address(s.host, s.port)), el("td", {}, s.lastProbe || "not yet"));
      const text = (s.name + " " + k.kind + " " + address(s.host, s.port)).toLowerCase();
      if (filter && !text.includes(filter)) tr.classList.add("hidden");
      return tr;
    });
    const table = el("table", { class: "servers" },
      el("thead"), el("tbody"));
    table.tHead.append(el("tr", {}, el("th", {}, "Server"), el("th", {}, "State"), el("th", {}, "Since"),
      el("th", {}, "Why"), el("th", {}, "Address"), el("th", {}, "Last probe")));
    table.tBodies[0].append(...rows);
    const title = el("h3", {}, k.kind + " ");
    title.append(el("span", { class: "kind-summary" },
      up + " up, " + (k.servers.length - up) + " down; last check " + (k.lastCheck || "not yet")));
    const section = el("section", { class: "kind", "data-kind": k.kind });
    section.append(title, table);
    return section;
  });
  byId("kinds").replaceChildren(...sections);
}

function render(status) {
  const s = status.server;
  byId("server-name").textContent = s.name;
  byId("server-line").textContent = "cluster " + s.cluster + " · " + s.address + " · started " + s.started +
    " · checks every " + s.interval + " s, ping time-out " + s.timeout + " s · as of " + s.now;
  const n = status.naming;
  if (n.state === "unreachable")
    banner("naming", "Naming service " + n.address + " unreachable since " + n.since + ": " + n.reason +
      ". Servers registered there are not found until it answers again.", "bad");
  else if (n.state === "reachable") banner("naming", "Naming service " + n.address + " reachable since " + n.since + ".", "good");
  else if (n.state === "unknown") banner("naming", "Naming service " + n.address + ": not checked yet.", "warn");
  else banner("naming", "");
  banner("store-problem", status.storeProblem ? "The store could not be read: " + status.storeProblem : "", "bad");
  renderCluster(status.managementServers);
  renderKinds(status.kinds);
  document.body.dataset.lastEvent = status.lastEvent;
}

async function refresh() {
  refreshTimer = null;
  try {
    const response = await fetch("/api/status", { cache: "no-store" });
    if (!response.ok) throw new Error("HTTP " + response.status);
    render(await response.json());
    document.body.dataset.loaded = "true";
  } catch (e) {
    banner("connection", "The management server does not answer (" + e.message + "); the page shows what it last knew.", "warn");
  }
}

function scheduleRefresh() {
  if (!refreshTimer) refreshTimer = setTimeout(refresh, 200);
}

function addToFeed(entry) {
  const line = entry.line;
  const parts = [line.time, line.event, line.kind, line.server, address(line.host, line.port), line.address, line.reason];
  const li = el("li", { class: line.event, value: entry.seq }, parts.filter((p) => p).join("  "));
  const feed = byId("feed");
  feed.prepend(li);
  while (feed.children.length > MAX_FEED) feed.lastChild.remove();
}

function follow() {
  const source = new EventSource("/api/events");
  source.addEventListener("open", () => { banner("connection", ""); scheduleRefresh(); });
  source.addEventListener("discovery", (m) => { addToFeed(JSON.parse(m.data)); scheduleRefresh(); });
  source.addEventListener("error", () => {
    banner("connection", "Lost the event stream of the management server; reconnecting…", "warn");
  });
}

byId("filter").addEventListener("input", () => refresh());
refresh();
follow();
// The last probe times move without events.
setInterval(scheduleRefresh, 5000);
