#include "north/live_page.h"

#include "output/output.h"

namespace north {
namespace {

// Refreshes the rows from /values once a second; a failed fetch marks the
// page stale instead of leaving old values looking current.
constexpr const char* scriptText = R"js("use strict";
function cell(row, text, cls) {
  const td = document.createElement("td");
  td.textContent = text;
  if (cls) td.className = cls;
  row.appendChild(td);
}
function draw(data) {
  const body = document.getElementById("tags");
  const rows = [];
  for (const t of data.tags) {
    const tr = document.createElement("tr");
    tr.dataset.tag = t.name;
    tr.className = t.status === "ok" ? "good" : "bad";
    cell(tr, t.name);
    cell(tr, String(t.unit));
    cell(tr, t.format);
    cell(tr, t.status === "ok" ? t.shown : "");
    cell(tr, t.status === "ok" ? "good" : "bad: " + t.reason);
    cell(tr, t.status === "ok" ? "" : t.error, "reason");
    cell(tr, t.last_change);
    rows.push(tr);
  }
  body.replaceChildren(...rows);
  document.getElementById("cycle").textContent = "cycle " + data.cycle + " at " + data.time;
  document.getElementById("backend").textContent = data.backend;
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
refresh();
)js";

constexpr const char* styleText = R"css(body { font-family: sans-serif; margin: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 0.2em 0.6em; text-align: left; }
tr.bad td { background: #fdd; color: #900; }
tr.bad td:first-child::before { content: "\26A0  "; }
.stale { color: #900; font-weight: bold; }
.live { color: #070; }
)css";

std::string row(const TagState& t) {
  const std::string status = t.good ? "good" : "bad: " + std::string(host::reasonKey(t.failure.kind));
  return "<tr data-tag=\"" + htmlEscape(t.name) + "\" class=\"" + (t.good ? "good" : "bad") + "\"><td>" +
         htmlEscape(t.name) + "</td><td>" + std::to_string(t.unitId) + "</td><td>" + htmlEscape(t.format) +
         "</td><td>" + htmlEscape(t.good ? t.shown : "") + "</td><td>" + htmlEscape(status) +
         "</td><td class=\"reason\">" + htmlEscape(t.good ? "" : t.failure.text) + "</td><td>" +
         htmlEscape(output::utcTimeText(t.changedMs)) + "</td></tr>\n";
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

std::string renderPage(const Snapshot& s) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>clkhost: tags</title>\n"
      "<link rel=\"stylesheet\" href=\"/page.css\"><script src=\"/page.js\" defer></script></head>\n"
      "<body><h1>clkhost</h1>\n<p><span id=\"cycle\">cycle " + std::to_string(s.cycle) + "</span> &middot; "
      "<span id=\"backend\">" + htmlEscape(s.backend) + "</span> &middot; <span id=\"state\">loading</span></p>\n"
      "<table><thead><tr><th>tag</th><th>unit</th><th>format</th><th>value</th><th>status</th><th>reason</th>"
      "<th>last change</th></tr></thead>\n<tbody id=\"tags\">\n";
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
