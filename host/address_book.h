#pragma once
// The address table as the host reads it, from the same file beside the host
// program and by the media library's own parser, so that both agree on every
// line: which UnitIDs there are (for --scan) and the address of each (for the
// summary).

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct AddressEntry {
  std::uint8_t unitId = 0;
  std::string address;  // "1.7.0"
};

// The entries of the table file in folder, ascending by UnitID; none when it cannot be read.
std::vector<AddressEntry> readAddressBook(const std::string& folder);

// An address as the book writes it: "1.7.0".
std::string addressText(std::uint8_t network, std::uint8_t node, std::uint8_t unit);

// The address of a UnitID, or empty.
std::string addressOf(const std::vector<AddressEntry>& book, std::uint8_t unitId);

}  // namespace host
