#pragma once
// What the HTTP side answers: GET and HEAD of our few paths (/metrics,
// /values, the live page and its script and style), each answer whole, with
// its length, closing the connection after it.

#include <string>
#include <utility>
#include <vector>

#include "north/http_request.h"
#include "north/snapshot.h"

namespace north {

struct HttpAnswer {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;  // beside type, length and connection
  std::string body;
};

// The answer to a request, from the latest snapshot.
HttpAnswer answerFor(const HttpRequest& request, const Snapshot& latest);
// A short text answer with this status and why: a refused request, a server too busy.
HttpAnswer plainAnswer(int status, const std::string& why);
// The answer as bytes on the wire; a HEAD request has the head alone.
std::string answerBytes(const HttpAnswer& answer, bool headOnly);

}  // namespace north
