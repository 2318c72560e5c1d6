#include "north/live_page.h"

#include "text/time_text.h"

namespace north {
namespace {

// Refreshes the rows from /values once a second; a failed fetch marks the
// page stale instead of leaving old values looking current. The page keeps
// each tag's last values itself for its trend; times are shown in the
// browser's own zone. A controller whose tags all fail for one reason gets
// one line above the table, and its rows only a mark.
constexpr const char* scriptText = R"js("use strict";
const trendLength = 60;
const history = new Map();
const svgSpace = "http://www.w3.org/2000/svg";
function two(n) { return String(n).padStart(2, "0"); }
function localTime(ms) {
  if (!ms) return "";
  const d = new Date(ms);
  const offset = -d.getTimezoneOffset();
  const sign = offset < 0 ? "-" : "+";
  const whole = Math.abs(offset);
  return d.getFullYear() + "-" + two(d.getMonth() + 1) + "-" + two(d.getDate()) + " " + two(d.getHours()) + ":" +
      two(d.getMinutes()) + ":" + two(d.getSeconds()) + "." + String(d.getMilliseconds()).padStart(3, "0") + " " +
      sign + two(Math.floor(whole / 60)) + ":" + two(whole % 60);
}
function cell(row, text, cls) {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls) td.className = cls;
  row.appendChild(td);
  return td;
}
function remember(t) {
  if (!history.has(t.name)) history.set(t.name, []);
  const values = history.get(t.name);
  values.push(typeof t.value === "number" && Number.isFinite(t.value) ? t.value : null);
  if (values.length > trendLength) values.shift();
  return values;
}
// One polyline a run of good values: a bad reading leaves a gap.
function trend(values) {
  if (!values.some(v => v !== null)) return null;
  const svg = document.createElementNS(svgSpace, "svg");
  svg.setAttribute("class", "trend");
  svg.setAttribute("viewBox", "0 0 " + trendLength + " 20");
  svg.setAttribute("preserveAspectRatio", "none");
  const known = values.filter(v => v !== null);
  const low = Math.min(...known), high = Math.max(...known);
  const span = high - low;
  const first = trendLength - values.length;
  let points = [];
  const line = () => {
    if (points.length === 1) points.push([points[0][0] + 1, points[0][1]]);  // one value: a short dash
    if (points.length > 0) {
      const p = document.createElementNS(svgSpace, "polyline");
      p.setAttribute("points", points.map(xy => xy.join(",")).join(" "));
      svg.appendChild(p);
    }
    points = [];
  };
  values.forEach((v, k) => {
    if (v === null) { line(); return; }
    points.push([first + k, span ? (19 - 18 * (v - low) / span).toFixed(2) : 10]);  // a steady value: mid-height
  });
  line();
  return svg;
}
// UnitIDs whose tags all fail for one reason, with its words. Tags skipped
// as offline only follow from another tag's failure in the cycle, so the
// reason is that of the others.
function deadControllers(tags) {
  const units = new Map();
  for (const t of tags) {
    if (!units.has(t.unit)) units.set(t.unit, []);
    units.get(t.unit).push(t);
  }
  const dead = new Map();
  for (const [unit, list] of units) {
    if (list.some(t => t.status === "ok")) continue;
    const causes = list.some(t => t.reason !== "offline") ? list.filter(t => t.reason !== "offline") : list;
    if (causes.every(t => t.reason === causes[0].reason)) dead.set(unit, causes[0].error);
  }
  return dead;
}
function applyFilter() {
  const words = document.getElementById("filter").value.trim().toLowerCase();
  for (const tr of document.getElementById("tags").rows) {
    tr.hidden = !!words && !(tr.dataset.search || tr.dataset.tag.toLowerCase()).includes(words);
  }
}
function row(t, dead) {
  const tr = document.createElement("tr");
  tr.dataset.tag = t.name;
  tr.dataset.search = [t.name, t.address || "", t.desc || ""].join("\n").toLowerCase();
  tr.className = t.status === "ok" ? "good" : "bad";
  cell(tr, t.name);
  cell(tr, String(t.unit));
  cell(tr, t.address || "");
  cell(tr, t.format);
  cell(tr, t.status === "ok" ? t.shown + (t.eng_unit ? " " + t.eng_unit : "") : "");
  const graph = trend(remember(t));
  const place = cell(tr, "", "trend");
  if (graph) place.appendChild(graph);
  if (t.status === "ok") {
    cell(tr, "good");
    cell(tr, "", "reason");
  } else if (dead.has(t.unit)) {
    cell(tr, "bad: UnitID " + t.unit);
    cell(tr, "\u2191", "reason");
  } else {
    cell(tr, "bad: " + t.reason);
    cell(tr, t.error, "reason");
  }
  cell(tr, t.desc || "", "desc");
  const changed = cell(tr, localTime(t.last_change_ms));
  changed.title = t.last_change;
  return tr;
}
function draw(data) {
  const dead = deadControllers(data.tags);
  const lines = [];
  for (const [unit, why] of dead) {
    const p = document.createElement("p");
    p.className = "dead";
    p.dataset.unit = unit;
    p.textContent = "UnitID " + unit + ": every tag bad: " + why;
    lines.push(p);
  }
  document.getElementById("dead").replaceChildren(...lines);
  document.getElementById("tags").replaceChildren(...data.tags.map(t => row(t, dead)));
  applyFilter();
  document.getElementById("cycle").textContent = "cycle " + data.cycle + " at " + localTime(data.time_ms);
  document.getElementById("backend").textContent = data.backend;
  const classes = document.getElementById("classes");
  if (classes) {
    classes.textContent = (data.classes || []).map(c => "class " + c.rate_ms + " ms: " + c.cycles + " cycle(s), " +
        c.overruns + " overrun(s)" + (c.period_ms ? "; period p50 " + c.period_ms.p50 + " ms, p99 " + c.period_ms.p99 + " ms" : ""))
        .join(" \u00b7 ");
  }
  const waiting = document.getElementById("store");
  waiting.textContent = !data.store ? "" : data.store.values === 0 ? "store empty"
      : data.store.values + " values wait in the store since " + localTime(data.store.oldest_ms);
  const state = document.getElementById("state");
  state.textContent = "live";
  state.className = "live";
}
async function refresh() {
  try {
    const answer = await fetch("/values", {cache: "no-store"});
    if (!answer.ok) throw new Error("HTTP " + answer.status);
    draw(await answer.json());
  } catch (e) {
    const state = document.getElementById("state");
    state.textContent = "stale: " + e.message;
    state.className = "stale";
  }
  setTimeout(refresh, 1000);
}
// A link may carry the filter: /?filter=D100
document.getElementById("filter").value = new URLSearchParams(location.search).get("filter") || "";
document.getElementById("filter").addEventListener("input", applyFilter);
refresh();
)js";

constexpr const char* styleText = R"css(body { font-family: sans-serif; margin: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.2em 0.6em; text-align: left; }
tr.bad td { background: #fdd; color: #900; }
tr.bad td:first-child::before { content: "\26A0  "; }
.stale { color: #900; font-weight: bold; }
.live { color: #070; }
.dead { color: #900; font-weight: bold; margin: 0.3em 0; }
#filter { margin: 0.5em 0; width: 20em; }
td.trend { padding: 0 0.3em; }
svg.trend { width: 8em; height: 1.4em; display: block; }
svg.trend polyline { fill: none; stroke: #036; stroke-width: 1; vector-effect: non-scaling-stroke; }
)css";

std::string row(const TagState& t) {
  const std::string status = t.good ? "good" : "bad: " + std::string(host::reasonKey(t.failure.kind));
  return "<tr data-tag=\"" + htmlEscape(t.name) + "\" class=\"" + (t.good ? "good" : "bad") + "\"><td>" +
         htmlEscape(t.name) + "</td><td>" + std::to_string(t.unitId) + "</td><td>" + htmlEscape(t.address) +
         "</td><td>" + htmlEscape(t.format) + "</td><td>" + htmlEscape(t.good ? t.shown : "") +
         "</td><td class=\"trend\"></td><td>" + htmlEscape(status) + "</td><td class=\"reason\">" +
         htmlEscape(t.good ? "" : t.failure.text) + "</td><td class=\"desc\"></td><td>" +
         htmlEscape(text::utcTimeText(t.changedMs)) + "</td></tr>\n";
}

}  // namespace

std::string htmlEscape(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Each scan class as the summary names it, in a line of their own; nothing without classes.
std::string classesText(const std::vector<host::ClassStatistics>& classes) {
  if (classes.empty()) return "";
  std::string out;
  for (const host::ClassStatistics& c : classes) out += (out.empty() ? "" : " &middot; ") + htmlEscape(host::formatClass(c));
  return "<p id=\"classes\">" + out + "</p>\n";
}

}  // namespace

std::string renderPage(const Snapshot& s) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>clkhost: tags</title>\n"
      "<link rel=\"stylesheet\" href=\"/page.css\"><script src=\"/page.js\" defer></script></head>\n"
      "<body><h1>clkhost</h1>\n<p><span id=\"cycle\">cycle " + std::to_string(s.cycle) + "</span> &middot; "
      "<span id=\"backend\">" + htmlEscape(s.backend) + "</span> &middot; <span id=\"state\">loading</span> "
      "<span id=\"store\"></span></p>\n" + classesText(s.statistics.classes) +
      "<div id=\"dead\"></div>\n"
      "<input id=\"filter\" type=\"search\" placeholder=\"filter by name, address or description\" "
      "aria-label=\"filter the tags\">\n"
      "<table><thead><tr><th>tag</th><th>UnitID</th><th>address</th><th>format</th><th>value</th><th>trend</th>"
      "<th>status</th><th>reason</th><th>description</th><th>last change</th></tr></thead>\n<tbody id=\"tags\">\n";
  for (const TagState& t : s.tags) out += row(t);
  return out + "</tbody></table>\n</body></html>\n";
}

const std::string& pageScript() {
  static const std::string text = scriptText;
  return text;
}

const std::string& pageStyle() {
  static const std::string text = styleText;
  return text;
}

}  // namespace north
