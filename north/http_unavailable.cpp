// startHttp for a build without cpp-httplib.
#include "north/http_side.h"

namespace north {

std::unique_ptr<HttpSide> startHttp(const Settings&, std::string& why) {
  why = "--http: this clkhost was built without HTTP (cpp-httplib was not found when it was built)";
  return nullptr;
}

}  // namespace north
