#pragma once
// A test parameter that carries a name prints as that name, so that the names
// CTest lists stay readable and the same from build to build (GoogleTest
// would print the parameter's bytes). A test file brings it in with
// `using testsupport::PrintTo;` in the namespace of its parameter type.

#include <ostream>
#include <string_view>

namespace testsupport {

template <class T>
  requires requires(const T& param) { std::string_view(param.name); }
void PrintTo(const T& param, std::ostream* os) {
  *os << param.name;
}

}  // namespace testsupport
