#pragma once
// What a test tells the quiet link library (tests/host/quiet_link.cpp) it
// loads: by default each read answers the next words of a counter; once a
// word is set, reads answer the words as set, as a controller's memory does.

#include <cstdint>

#include "platform/export.h"

extern "C" {
// Sets the word at a DM address; from now on reads answer the memory.
PLATFORM_EXPORT_C void QuietLinkSetWord(std::uint16_t address, std::uint16_t value);
// Reads from now on answer this end code (0: good) and no words when it is another.
PLATFORM_EXPORT_C void QuietLinkSetEndCode(std::uint16_t endCode);
// Reads that reach the word at this DM address answer end code 11 03 (address
// range error) and no words, as a controller answers for a word it lacks.
PLATFORM_EXPORT_C void QuietLinkRefuseWord(std::uint16_t address);
// Back to the counter: memory cleared, end codes good, no word refused.
PLATFORM_EXPORT_C void QuietLinkCountWords();
}
