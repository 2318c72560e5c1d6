#pragma once
// The driver and the media library as one pair, loaded and bound in the order
// they rely on: the driver loaded and opened (Open_yyy names the media
// library's digit), the media library loaded from the same folder, OpenMedia
// and StartMedia; at the end StopMedia, CloseMedia, Close_yyy and both
// libraries unloaded. The exports are called through here, bound by name.

#include <cstdint>
#include <string>

#include "host/link_diagnostics.h"
#include "interface/host_records.h"
#include "interface/quellon.h"
#include "interface/tarvik.h"
#include "platform/platform.h"

namespace host {

class LibraryPair {
 public:
  LibraryPair() = default;
  ~LibraryPair();
  LibraryPair(const LibraryPair&) = delete;
  LibraryPair& operator=(const LibraryPair&) = delete;

  // Loads both libraries from folder and starts the media; on failure a
  // sentence for the user naming the cause and the log to read.
  bool start(const std::string& folder, std::string& failure);
  // Loads and opens the driver alone: the media library is never loaded.
  bool startDriver(const std::string& folder, std::string& failure);
  void stop();

  // Set_yyy, zCompare_yyy (true: b may join a's block of count values), Check_yyy and Get_yyy.
  int set(const ItemAddress& ia, int& maxSend, int& maxRec, ItemValue* values, unsigned char* frame) const;
  bool mayJoin(const ItemAddress& a, const ItemAddress& b, std::uint32_t count) const;
  int check(const ItemAddress& ia, int& countRec, int& maxRec, unsigned char* reply) const;
  int get(const ItemAddress& ia, int& countRec, int& qRec, ItemValue* values, unsigned char* reply, int& typeCnv) const;
  // WriteMedia and ReadMedia on the started media.
  int writeMedia(char* frame, int maxSend, int& sent);
  int readMedia(char* reply, int maxRec, int& countRec);

  // The values per block Open_yyy reported (q_data); 0 before it.
  std::int32_t qData() const noexcept { return qData_; }
  const LinkDiagnostics& diagnostics() const noexcept { return diagnostics_; }

 private:
  bool loadDriver(const std::string& folder, std::string& failure);
  // Open_yyy: false when it finds no media library.
  bool openDriver(std::int32_t& media, std::string& failure);
  bool loadMedia(const std::string& folder, std::string& failure);
  bool startMedia(const std::string& folder, std::string& failure);

  platform::SharedLibrary driver_;
  platform::SharedLibrary media_;
  LinkDiagnostics diagnostics_;
  tarvik::OpenFn open_ = nullptr;
  tarvik::CloseFn close_ = nullptr;
  tarvik::SetFn set_ = nullptr;
  tarvik::CompareFn compare_ = nullptr;
  tarvik::CheckFn check_ = nullptr;
  tarvik::GetFn get_ = nullptr;
  quellon::LifecycleFn openMedia_ = nullptr, closeMedia_ = nullptr, startMedia_ = nullptr, stopMedia_ = nullptr;
  quellon::TransferFn readMedia_ = nullptr, writeMedia_ = nullptr;
  platform::MediaId mediaId_ = 0;
  std::int32_t qData_ = 0;
  bool mediaStarted_ = false;
  bool driverOpen_ = false;
};

}  // namespace host
