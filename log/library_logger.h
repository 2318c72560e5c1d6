#pragma once
// The one Logger of a library, made by its attach handler and released by its
// detach handler. Creation never throws out of the library entry.

#include "log/logger.h"

namespace diag {

// A new Logger writing fileName, or nullptr when it could not be made.
Logger* createLibraryLogger(const char* fileName) noexcept;

// A Logger that writes nothing, for a library whose Logger could not be made.
Logger& silentLogger() noexcept;

// The log to use: the library's Logger, or the silent one when there is none.
inline Logger& loggerOrSilent(Logger* log) noexcept { return log != nullptr ? *log : silentLogger(); }

}  // namespace diag
