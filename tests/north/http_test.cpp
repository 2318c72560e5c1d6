// The HTTP side apart from its sockets: a request head read within its
// bounds however its bytes come, each connection's deadlines on a clock the
// test sets, and the answer to each path and method.

#include <gtest/gtest.h>

#include <ostream>

#include "north/http_answer.h"
#include "north/http_connection.h"
#include "north/http_request.h"
#include "tests/north/plant_cycle.h"

namespace {

using north::HttpConnection;
using north::RequestReader;
using State = RequestReader::State;

struct HeadCase {
  const char* name;
  std::string bytes;
  State state;
  int status;        // refused: the status answered
  const char* path;  // complete: the path read
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

std::string repeated(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t k = 0; k < times; ++k) out += piece;
  return out;
}

std::string headerLines(std::size_t count, std::size_t valueBytes) {
  return repeated("X-Filler: " + std::string(valueBytes, 'a') + "\r\n", count);
}

class HttpRequestHead : public ::testing::TestWithParam<HeadCase> {};

// Whole or one byte at a time, a head reads the same: the same path, or the same refusal.
TEST_P(HttpRequestHead, ReadsTheSameWholeOrByteByByte) {
  const HeadCase& c = GetParam();
  RequestReader whole;
  RequestReader trickled;
  whole.take(c.bytes);
  for (const char b : c.bytes) trickled.take(std::string_view(&b, 1));
  for (const RequestReader* r : {&whole, &trickled}) {
    ASSERT_EQ(r->state(), c.state);
    if (c.state == State::refused) {
      EXPECT_EQ(r->refusalStatus(), c.status) << r->refusalReason();
    }
    if (c.state == State::complete) {
      EXPECT_EQ(r->request().path, c.path);
    }
    EXPECT_LE(r->headBytes(), north::maxHeadBytes + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRequestHead,
    ::testing::Values(
        HeadCase{"Get", "GET /metrics HTTP/1.1\r\nHost: gw\r\nAccept: */*\r\n\r\n", State::complete, 0, "/metrics"},
        HeadCase{"QueryDropped", "GET /values?x=1 HTTP/1.0\r\n\r\n", State::complete, 0, "/values"},
        HeadCase{"BareLineFeeds", "HEAD / HTTP/1.1\nHost: gw\n\n", State::complete, 0, "/"},
        HeadCase{"BlankLinesFirst", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", State::complete, 0, "/"},
        HeadCase{"EmptyBody", "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", State::complete, 0, "/"},
        HeadCase{"NotYetEnded", "GET /metrics HTTP/1.1\r\nHost: gw\r\n", State::reading, 0, ""},
        HeadCase{"TwoWords", "GET /metrics\r\n\r\n", State::refused, 400, ""},
        HeadCase{"FourWords", "GET / x HTTP/1.1\r\n\r\n", State::refused, 400, ""},
        HeadCase{"AbsoluteTarget", "GET http://gw/metrics HTTP/1.1\r\n\r\n", State::refused, 400, ""},
        HeadCase{"MethodNoToken", "G(T / HTTP/1.1\r\n\r\n", State::refused, 400, ""},
        HeadCase{"NoHttp", "GET / FTP/1.1\r\n\r\n", State::refused, 400, ""},
        HeadCase{"Http2", "GET / HTTP/2.0\r\n\r\n", State::refused, 505, ""},
        HeadCase{"HeaderNoColon", "GET / HTTP/1.1\r\nHost gw\r\n\r\n", State::refused, 400, ""},
        HeadCase{"FoldedHeader", "GET / HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", State::refused, 400, ""},
        HeadCase{"Body", "POST / HTTP/1.1\r\ncontent-length: 5\r\n\r\nhello", State::refused, 400, ""},
        HeadCase{"ChunkedBody", "GET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", State::refused, 400, ""},
        HeadCase{"LongTarget", "GET /" + std::string(north::maxRequestLineBytes, 'a') + " HTTP/1.1\r\n\r\n", State::refused,
                 414, ""},
        HeadCase{"ManyHeaderLines", "GET / HTTP/1.1\r\n" + headerLines(north::maxHeaderLines + 1, 1) + "\r\n",
                 State::refused, 431, ""},
        HeadCase{"LongHeaders", "GET / HTTP/1.1\r\n" + headerLines(3, 8000) + "\r\n", State::refused, 431, ""},
        HeadCase{"EndlessBlankLines", repeated("\r\n", north::maxHeadBytes), State::refused, 431, ""}),
    [](const auto& p) { return std::string(p.param.name); });

// 20,000 header lines of 8 kB: refused with 431 once the bound is passed,
// having kept no more than the bound, and nothing after is taken.
TEST(HttpRequestFlood, IsRefusedAtTheBoundAndTakesNothingAfter) {
  RequestReader r;
  const std::string line = "X-Flood: " + std::string(8 * 1024, 'f') + "\r\n";
  r.take("GET /metrics HTTP/1.1\r\n");
  std::size_t linesUntilRefused = 0;
  for (int k = 0; k < 20000; ++k) {
    if (r.take(line) == State::refused && linesUntilRefused == 0) linesUntilRefused = static_cast<std::size_t>(k) + 1;
  }
  ASSERT_EQ(r.state(), State::refused);
  EXPECT_EQ(r.refusalStatus(), 431);
  EXPECT_LE(linesUntilRefused, north::maxHeadBytes / line.size() + 1);
  EXPECT_EQ(r.headBytes(), north::maxHeadBytes + 1);
}

// Each connection's deadlines on a clock the test sets (milliseconds).
class HttpConnectionDeadlines : public ::testing::Test {
 protected:
  static constexpr std::int64_t start = 1'000'000;
  HttpConnection c{start};
};

// A client that trickles its request is closed at the deadline counted from
// its start, however recently its latest byte came.
TEST_F(HttpConnectionDeadlines, ATricklingRequestIsOverdueFromItsStart) {
  const std::string head = "GET /metrics HTTP/1.1\r\nHost: gw\r\n\r\n";
  std::int64_t now = start;
  for (std::size_t k = 0; k + 1 < head.size() && now <= start + north::requestDeadlineMs; ++k, now += 1000) {
    EXPECT_FALSE(c.read(std::string_view(&head[k], 1)));
    EXPECT_FALSE(c.overdue(now)) << "at " << now - start << " ms";
  }
  EXPECT_FALSE(c.overdue(start + north::requestDeadlineMs));
  EXPECT_TRUE(c.overdue(start + north::requestDeadlineMs + 1));
  EXPECT_TRUE(c.displaceable()) << "a connection still reading may make room for a new one";
}

// An answer has its own deadline from its start, which partial sends do not
// move; once all is sent, a short wait for the client's close.
TEST_F(HttpConnectionDeadlines, AnAnswerAndTheCloseHaveTheirOwn) {
  ASSERT_TRUE(c.read("GET / HTTP/1.1\r\n\r\n"));
  const std::int64_t answered = start + 4000;
  c.answer("HTTP/1.1 200 OK\r\n\r\nbody", answered);
  EXPECT_EQ(c.phase(), HttpConnection::Phase::sending);
  EXPECT_FALSE(c.displaceable()) << "an answer being sent is not cut off for a newcomer";
  EXPECT_FALSE(c.overdue(answered + north::answerDeadlineMs - 1)) << "the request's deadline no longer counts";
  c.sent(4, answered + north::answerDeadlineMs - 10);
  EXPECT_EQ(std::string(c.unsent()), "/1.1 200 OK\r\n\r\nbody");
  EXPECT_TRUE(c.overdue(answered + north::answerDeadlineMs + 1)) << "a client that reads too slowly is closed";

  const std::int64_t done = answered + 100;
  c.sent(c.unsent().size(), done);
  EXPECT_EQ(c.phase(), HttpConnection::Phase::closing);
  EXPECT_TRUE(c.unsent().empty());
  EXPECT_FALSE(c.read("GET / HTTP/1.1\r\n\r\n")) << "bytes after the answer are not read as a request";
  EXPECT_FALSE(c.overdue(done + north::closeWaitMs));
  EXPECT_TRUE(c.overdue(done + north::closeWaitMs + 1));
  EXPECT_TRUE(c.displaceable());
}

struct RouteCase {
  const char* name;
  const char* method;
  const char* path;
  int status;
  const char* contentType;  // starts with
  const char* header;       // the start of a header line the answer holds
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class HttpRoutes : public ::testing::TestWithParam<RouteCase> {};

// Our paths are served by GET and HEAD; every other path is 404, whatever
// it tries to reach; every other method 405, saying which are allowed.
TEST_P(HttpRoutes, AnswerTheirPathsAndNothingElse) {
  const RouteCase& c = GetParam();
  northtest::PlantCycles plant("level 1 D10\n");
  const auto snapshot = plant.cycle(1700000000000);
  const north::HttpAnswer a = north::answerFor(north::HttpRequest{c.method, c.path}, *snapshot);
  EXPECT_EQ(a.status, c.status);
  EXPECT_EQ(a.contentType.rfind(c.contentType, 0), 0u) << a.contentType;
  const bool head = std::string(c.method) == "HEAD";
  const std::string bytes = north::answerBytes(a, head);
  EXPECT_EQ(bytes.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << bytes;
  EXPECT_NE(bytes.find("\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\n"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_NE(bytes.find(std::string("\r\n") + c.header), std::string::npos) << bytes;
  const std::size_t headEnd = bytes.find("\r\n\r\n") + 4;
  EXPECT_EQ(bytes.substr(headEnd), head ? "" : a.body) << "HEAD has the head alone";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpRoutes,
    ::testing::Values(
        RouteCase{"Metrics", "GET", "/metrics", 200, "text/plain; version=0.0.4", "Cache-Control: no-store"},
        RouteCase{"MetricsHead", "HEAD", "/metrics", 200, "text/plain; version=0.0.4", "Cache-Control: no-store"},
        RouteCase{"Values", "GET", "/values", 200, "application/json", "Cache-Control: no-store"},
        RouteCase{"Page", "GET", "/", 200, "text/html", "Content-Security-Policy: "},
        RouteCase{"Script", "GET", "/page.js", 200, "text/javascript", "X-Content-Type-Options: nosniff"},
        RouteCase{"Style", "GET", "/page.css", 200, "text/css", "X-Content-Type-Options: nosniff"},
        RouteCase{"Unknown", "GET", "/admin", 404, "text/plain", "Connection: close"},
        RouteCase{"Traversal", "GET", "/../../etc/passwd", 404, "text/plain", "Connection: close"},
        RouteCase{"EncodedTraversal", "GET", "/%2e%2e/%2e%2e/etc/passwd", 404, "text/plain", "Connection: close"},
        RouteCase{"BelowAPath", "GET", "/page.js/../../etc/passwd", 404, "text/plain", "Connection: close"},
        RouteCase{"Post", "POST", "/metrics", 405, "text/plain", "Allow: GET, HEAD"},
        RouteCase{"Put", "PUT", "/", 405, "text/plain", "Allow: GET, HEAD"},
        RouteCase{"Delete", "DELETE", "/values", 405, "text/plain", "Allow: GET, HEAD"},
        RouteCase{"Trace", "TRACE", "/", 405, "text/plain", "Allow: GET, HEAD"},
        RouteCase{"Options", "OPTIONS", "/metrics", 405, "text/plain", "Allow: GET, HEAD"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
