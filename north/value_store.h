#pragma once
// The store of values that could not go out to the broker: an SQLite
// database in WAL mode that one clkhost holds locked while it runs, bound to
// one Sparkplug group and node. Values come out oldest first (by their time)
// and leave only when the caller says they went out; at the size bound the
// oldest are dropped and counted. The file is outside input: a row that
// does not read back as a value is dropped and counted, never trusted.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "north/edge_node.h"
#include "north/snapshot.h"

struct sqlite3;
struct sqlite3_stmt;

namespace north {

using sparkplug::HeldValue;

// Where the store's values stand in their order: by time, then as they came.
struct StorePosition {
  std::int64_t timeMs = INT64_MIN;
  std::int64_t id = 0;
};

struct StoredValue {
  StorePosition at;
  HeldValue value;
};

class ValueStore {
 public:
  // Below this the bound leaves no room for values beside the journal.
  static constexpr std::uint64_t minimumMaxBytes = 64 * 1024;
  // A power cut loses at most the values of this long: the journal reaches the disk this often.
  static constexpr std::int64_t syncIntervalMs = 1000;
  // A stored metric longer than this is no value clkhost wrote.
  static constexpr std::size_t maxValueBytes = 64 * 1024;

  // Opens the store in file, or makes it; null with one sentence naming the
  // file and what to do when it cannot be used. A file that is not the store
  // of this node is left exactly as it was.
  static std::unique_ptr<ValueStore> open(const std::string& file, const sparkplug::NodeIdentity& node,
                                          std::uint64_t maxBytes, std::string& why);
  ~ValueStore();
  ValueStore(const ValueStore&) = delete;
  ValueStore& operator=(const ValueStore&) = delete;

  // Keeps the values, dropping the oldest first when the bound needs room;
  // on a full disk these are dropped and counted. nowMs: the wall clock.
  void add(std::span<const HeldValue> values, std::int64_t nowMs);
  // The oldest values after `after` that belong to one device, together at
  // most maxBytes of encoded metrics (one at least).
  std::vector<StoredValue> next(const StorePosition& after, std::size_t maxBytes);
  // Values that went out: they leave the store and count as forwarded.
  void forwarded(std::span<const StorePosition> values);
  // Brings the journal to the disk when values have waited for that long.
  void syncIfDue(std::int64_t nowMs);

  StoreStatus status() const;
  const std::string& file() const noexcept { return file_; }
  // The lines to say (storing started, the store empty again, drops) since the last call.
  std::vector<std::string> takeNotes();

 private:
  ValueStore(sqlite3* db, std::string file, std::uint64_t maxBytes);
  bool prepare(std::string& why);
  void loadCounts();
  std::uint64_t pragmaNumber(const char* name) const;
  void makeRoom(std::uint64_t neededBytes);
  std::uint64_t dropOldest(std::uint64_t rows);
  void dropRows(std::span<const StorePosition> rows, const char* why);
  void refreshOldest();
  void becameEmpty();
  void note(std::string line) { notes_.push_back(std::move(line)); }

  sqlite3* db_;
  std::string file_;
  std::uint64_t maxBytes_;
  std::uint64_t walReserveBytes_ = 0;
  std::uint64_t pageSize_ = 4096;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
  sqlite3_stmt* remove_ = nullptr;
  sqlite3_stmt* oldest_ = nullptr;
  StoreStatus counts_;
  std::optional<std::int64_t> unsyncedSinceMs_;
  bool full_ = false;          // the bound is reached: said once until the store empties
  std::int64_t droppedFromMs_ = 0, droppedToMs_ = 0;
  std::uint64_t droppedAtBound_ = 0;
  bool diskFullSaid_ = false;
  bool unreadableSaid_ = false;
  std::vector<std::string> notes_;
  std::int64_t checkpoints_ = 0;
  // The files' size, and the writes (rows changed, checkpoints) it was measured after.
  mutable std::uint64_t bytes_ = 0;
  mutable std::optional<std::int64_t> bytesAtWrites_;
};

// The store's file when --store does not name one: clkhost-GROUP-NODE.store in the current folder.
std::string defaultStoreFile(const sparkplug::NodeIdentity& node);

}  // namespace north
