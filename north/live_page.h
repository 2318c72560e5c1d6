#pragma once
// The live page at /: a table of the tags (address, value, trend, status,
// reason, last change), bad ones marked, a filter box and a line for each
// controller whose tags all fail alike; drawn by the server and then
// refreshed by a small script of our own from /values. No outside scripts, fonts or styles;
// the page's policy allows only what this server serves.

#include <string>

#include "north/snapshot.h"

namespace north {

// A Content-Security-Policy that lets the page load its script and style from us alone.
inline constexpr const char* pageSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'";

std::string renderPage(const Snapshot& snapshot);
// /page.js and /page.css
const std::string& pageScript();
const std::string& pageStyle();

// Text made safe inside HTML elements and attribute values.
std::string htmlEscape(const std::string& text);

}  // namespace north
