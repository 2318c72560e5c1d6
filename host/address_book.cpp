#include "host/address_book.h"

#include <fstream>

#include "interface/host_contract.h"
#include "media/addr_table_file.h"

namespace host {

std::vector<AddressEntry> readAddressBook(const std::string& folder) {
  std::ifstream in(folder + std::string(contract::addressTableFileName));  // as the media library opens it
  if (!in.is_open()) return {};
  quellon::AddrTable table;
  quellon::readAddrTable(in, table);
  std::vector<AddressEntry> book;
  for (const auto& [unitId, a] : table.entries()) {
    book.push_back({unitId, addressText(a.network, a.node, a.unit)});
  }
  return book;
}

std::string addressText(std::uint8_t network, std::uint8_t node, std::uint8_t unit) {
  return std::to_string(network) + "." + std::to_string(node) + "." + std::to_string(unit);
}

std::string addressOf(const std::vector<AddressEntry>& book, std::uint8_t unitId) {
  for (const AddressEntry& e : book) {
    if (e.unitId == unitId) return e.address;
  }
  return {};
}

}  // namespace host
