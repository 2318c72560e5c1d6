#pragma once
// Global allocation functions that count every allocation of the process:
// the program exports them, so a library it loads allocates through them too.

namespace drivertest {

long allocationCount() noexcept;

}  // namespace drivertest
