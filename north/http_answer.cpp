#include "north/http_answer.h"

#include "north/live_page.h"
#include "north/prometheus_text.h"
#include "north/values_json.h"

namespace north {
namespace {

const char* statusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

HttpAnswer content(std::string body, const char* type, bool fresh) {
  HttpAnswer a;
  a.contentType = type;
  a.body = std::move(body);
  // The values change every cycle: nothing may serve an old copy.
  if (fresh) a.headers.emplace_back("Cache-Control", "no-store");
  return a;
}

}  // namespace

HttpAnswer answerFor(const HttpRequest& r, const Snapshot& latest) {
  if (r.method != "GET" && r.method != "HEAD") {
    HttpAnswer a = plainAnswer(405, "only GET and HEAD are served");
    a.headers.emplace_back("Allow", "GET, HEAD");
    return a;
  }
  if (r.path == "/metrics") return content(renderPrometheus(latest), prometheusContentType, true);
  if (r.path == "/values") return content(renderValuesJson(latest), "application/json", true);
  if (r.path == "/page.js") return content(pageScript(), "text/javascript; charset=utf-8", false);
  if (r.path == "/page.css") return content(pageStyle(), "text/css; charset=utf-8", false);
  if (r.path == "/") {
    HttpAnswer a = content(renderPage(latest), "text/html; charset=utf-8", true);
    a.headers.emplace_back("Content-Security-Policy", pageSecurityPolicy);
    return a;
  }
  return plainAnswer(404, "no such page: /metrics, /values and / are served");
}

HttpAnswer plainAnswer(int status, const std::string& why) {
  HttpAnswer a;
  a.status = status;
  a.contentType = "text/plain; charset=utf-8";
  a.body = why + "\n";
  return a;
}

std::string answerBytes(const HttpAnswer& a, bool headOnly) {
  std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + statusText(a.status) + "\r\nContent-Type: " +
                    a.contentType + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                    "\r\nConnection: close\r\nX-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : a.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  if (!headOnly) out += a.body;
  return out;
}

}  // namespace north
