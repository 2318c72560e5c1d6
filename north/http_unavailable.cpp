// startHttp for a build without the HTTP side.
#include "north/http_side.h"

namespace north {

std::unique_ptr<HttpSide> startHttp(const Settings&, std::string& why) {
  why = "--http: this clkhost was built without HTTP";
  return nullptr;
}

}  // namespace north
