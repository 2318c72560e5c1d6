#include "host/library_pair.h"

#include "host/addr_table_check.h"
#include "host/log_check.h"
#include "interface/host_contract.h"
#include "interface/media_export_names.h"

namespace host {
namespace {

// Open_yyy writes the driver's name into a buffer of at least 10 bytes.
constexpr std::size_t driverNameCapacity = 16;

template <class Fn>
Fn bind(const platform::SharedLibrary& library, const char* name) {
  return reinterpret_cast<Fn>(library.symbol(name));
}

// StartMedia says only that it failed; the host folder's files, read as the
// libraries read them, name the cause.
std::string startFailureCause(const std::string& folder) { return mediaStartCause(folder); }

}  // namespace

bool LibraryPair::loadDriver(const std::string& folder, std::string& failure) {
  const std::string driverPath = folder + platform::sharedLibraryFileName(tarvik::driverBaseName);
  if (!driver_.load(driverPath)) {
    failure = "cannot load the driver " + driverPath + " (" + driver_.error() + ").";
    return false;
  }
  checkLibraryLog(LibraryLog::driver);
  open_ = bind<tarvik::OpenFn>(driver_, "Open_yyy");
  close_ = bind<tarvik::CloseFn>(driver_, "Close_yyy");
  set_ = bind<tarvik::SetFn>(driver_, "Set_yyy");
  compare_ = bind<tarvik::CompareFn>(driver_, "zCompare_yyy");
  check_ = bind<tarvik::CheckFn>(driver_, "Check_yyy");
  get_ = bind<tarvik::GetFn>(driver_, "Get_yyy");
  if (!open_ || !close_ || !set_ || !compare_ || !check_ || !get_) {
    failure = "the driver " + driverPath + " lacks one of its exports.";
    return false;
  }
  return true;
}

bool LibraryPair::openDriver(std::int32_t& media, std::string& failure) {
  std::int32_t qIn = 0, qOut = 0;
  char name[driverNameCapacity] = {};
  driverOpen_ = true;
  if (open_(&media, name, &qIn, &qOut, &qData_) != 0) {
    failure = "no media library (" + std::string(contract::mediaFileMask) +
              " holding the media identifier) was found beside the host program; " +
              seeLog(LibraryLog::driver) + ".";
    return false;
  }
  return true;
}

bool LibraryPair::loadMedia(const std::string& folder, std::string& failure) {
  std::int32_t media = -1;
  if (!openDriver(media, failure)) return false;
  std::string mediaFile(contract::mediaFileMask);
  mediaFile[contract::mediaDigitIndex] = static_cast<char>('0' + media);  // Open_yyy gives a digit
  const std::string mediaPath = folder + mediaFile;
  if (!media_.load(mediaPath)) {
    failure = "cannot load the media library " + mediaPath + " (" + media_.error() + ").";
    return false;
  }
  checkLibraryLog(LibraryLog::media);
  const auto& names = quellon::mediaExportNames;
  openMedia_ = bind<quellon::LifecycleFn>(media_, names.openMedia);
  closeMedia_ = bind<quellon::LifecycleFn>(media_, names.closeMedia);
  startMedia_ = bind<quellon::LifecycleFn>(media_, names.startMedia);
  stopMedia_ = bind<quellon::LifecycleFn>(media_, names.stopMedia);
  readMedia_ = bind<quellon::TransferFn>(media_, names.readMedia);
  writeMedia_ = bind<quellon::TransferFn>(media_, names.writeMedia);
  if (!openMedia_ || !closeMedia_ || !startMedia_ || !stopMedia_ || !readMedia_ || !writeMedia_) {
    failure = "the media library " + mediaPath + " lacks one of its exports.";
    return false;
  }
  // The link library the media library just loaded lies beside it.
  diagnostics_.attach(folder);
  return true;
}

bool LibraryPair::startMedia(const std::string& folder, std::string& failure) {
  openMedia_(mediaId_);
  if (startMedia_(mediaId_) != 0) {
    failure = startFailureCause(folder) + "; " + seeLog(LibraryLog::media) + ".";
    stopMedia_(mediaId_);
    closeMedia_(mediaId_);
    return false;
  }
  mediaStarted_ = true;
  diagnostics_.confirm();
  return true;
}

LibraryPair::~LibraryPair() { stop(); }

bool LibraryPair::start(const std::string& folder, std::string& failure) {
  return loadDriver(folder, failure) && loadMedia(folder, failure) && startMedia(folder, failure);
}

bool LibraryPair::startDriver(const std::string& folder, std::string& failure) {
  std::int32_t media = -1;
  return loadDriver(folder, failure) && openDriver(media, failure);
}

void LibraryPair::stop() {
  if (mediaStarted_) {
    stopMedia_(mediaId_);
    closeMedia_(mediaId_);
    mediaStarted_ = false;
  }
  diagnostics_.detach();
  media_.unload();
  if (driverOpen_) {
    close_();
    driverOpen_ = false;
  }
  driver_.unload();
}


int LibraryPair::set(const ItemAddress& ia, int& maxSend, int& maxRec, ItemValue* values, unsigned char* frame) const {
  return set_(&ia, &maxSend, &maxRec, values, frame);
}

bool LibraryPair::mayJoin(const ItemAddress& a, const ItemAddress& b, std::uint32_t count) const {
  const unsigned int c = count;
  return compare_(&a, &b, &c) == 1;
}

int LibraryPair::check(const ItemAddress& ia, int& countRec, int& maxRec, unsigned char* reply) const {
  return check_(&ia, &countRec, &maxRec, reply);
}

int LibraryPair::get(const ItemAddress& ia, int& countRec, int& qRec, ItemValue* values, unsigned char* reply,
                     int& typeCnv) const {
  return get_(&ia, &countRec, &qRec, values, reply, &typeCnv);
}

int LibraryPair::writeMedia(char* frame, int maxSend, int& sent) { return writeMedia_(mediaId_, frame, maxSend, sent); }

int LibraryPair::readMedia(char* reply, int maxRec, int& countRec) {
  return readMedia_(mediaId_, reply, maxRec, countRec);
}

}  // namespace host
