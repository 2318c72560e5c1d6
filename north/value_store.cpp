#include "north/value_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "text/time_text.h"

namespace north {
namespace {

namespace fs = std::filesystem;

// "ClkS": what marks the file as a clkhost store, in SQLite's application id.
constexpr std::int64_t storeApplicationId = 0x436C6B53;
constexpr std::int64_t storeSchemaVersion = 1;
// Bytes a row takes beside its metric: the row's header and its entry in the time index.
constexpr std::uint64_t rowOverheadBytes = 48;

constexpr const char* schema =
    "CREATE TABLE store_node(group_id TEXT NOT NULL, node_id TEXT NOT NULL);"
    "CREATE TABLE held_value(id INTEGER PRIMARY KEY, time_ms INTEGER NOT NULL, unit INTEGER NOT NULL,"
    " metric BLOB NOT NULL);"
    "CREATE INDEX held_value_time ON held_value(time_ms, id);";

// A file's name as a sentence quotes it.
std::string named(const std::string& file) { return "'" + file + "'"; }

std::string sqliteProblem(sqlite3* db) { return db == nullptr ? "out of memory" : sqlite3_errmsg(db); }

// One statement with no rows to read; false when SQLite refused it.
bool run(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// The single number a query answers; none when it answers no row or fails.
std::optional<std::int64_t> number(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<std::int64_t> out;
  if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER) out = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return out;
}

std::uint64_t fileBytes(const std::string& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

// Which node a store belongs to, read from an open store; none when the table holds no single row.
std::optional<sparkplug::NodeIdentity> storeNode(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT group_id, node_id FROM store_node", -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
  std::optional<sparkplug::NodeIdentity> node;
  int rows = 0;
  while (sqlite3_step(s) == SQLITE_ROW && ++rows == 1) {
    const auto* group = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    if (group != nullptr && name != nullptr) node = sparkplug::NodeIdentity{group, name};
  }
  sqlite3_finalize(s);
  return rows == 1 ? node : std::nullopt;
}

bool makeSchema(sqlite3* db, const sparkplug::NodeIdentity& node) {
  if (!run(db, "PRAGMA auto_vacuum=INCREMENTAL") || !run(db, schema)) return false;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "INSERT INTO store_node VALUES(?,?)", -1, &s, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(s, 1, node.group.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(s, 2, node.node.c_str(), -1, SQLITE_TRANSIENT);
  const bool done = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_finalize(s);
  return done && run(db, ("PRAGMA application_id=" + std::to_string(storeApplicationId)).c_str()) &&
         run(db, ("PRAGMA user_version=" + std::to_string(storeSchemaVersion)).c_str());
}

// Takes the file for this clkhost alone, then tells whether it is this node's
// store (made now when new). Nothing is written to a file that is not ours.
bool claim(sqlite3* db, const std::string& file, bool isNew, const sparkplug::NodeIdentity& node, std::string& why) {
  const std::string name = named(file);
  const std::string notOurs = "the file " + name + " is not a clkhost store; clkhost left it as it was: name another "
                              "file with --store=FILE";
  // The lock is taken before anything is read, and held until clkhost ends.
  const int locked = sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
  if (locked == SQLITE_BUSY || locked == SQLITE_LOCKED) {
    return why = "the store " + name + " is held by another clkhost: stop that one, or give this one a store of its "
                 "own with --store=FILE", false;
  }
  if (locked == SQLITE_NOTADB) return why = notOurs, false;
  if (locked != SQLITE_OK) return why = "the store " + name + " cannot be used (" + sqliteProblem(db) + "): " +
                                        "name another file with --store=FILE, or --store=off", false;
  const auto id = number(db, "PRAGMA application_id");
  const auto version = number(db, "PRAGMA user_version");
  if (!id) return run(db, "ROLLBACK"), why = notOurs, false;
  if (isNew) {
    if (!makeSchema(db, node) || !run(db, "COMMIT")) {
      run(db, "ROLLBACK");
      return why = "the store " + name + " cannot be written (" + sqliteProblem(db) + "): give --store a file in a "
                   "folder clkhost may write, or --store=off", false;
    }
    return true;
  }
  if (*id != storeApplicationId || version != storeSchemaVersion) return run(db, "ROLLBACK"), why = notOurs, false;
  const auto owner = storeNode(db);
  run(db, "ROLLBACK");
  if (!owner) return why = notOurs, false;
  if (owner->group != node.group || owner->node != node.node) {
    return why = "the store " + name + " holds the values of the node " + owner->node + " of the group " + owner->group +
                 ", not of this one (" + node.node + " of " + node.group + "): give this node its own store with "
                 "--store=FILE, or start " + owner->node + " on it", false;
  }
  return true;
}

}  // namespace

std::string defaultStoreFile(const sparkplug::NodeIdentity& node) { return "clkhost-" + node.group + "-" + node.node + ".store"; }

std::unique_ptr<ValueStore> ValueStore::open(const std::string& file, const sparkplug::NodeIdentity& node,
                                             std::uint64_t maxBytes, std::string& why) {
  std::error_code ec;
  const fs::file_status status = fs::status(file, ec);
  const bool exists = fs::exists(status);
  if (exists && !fs::is_regular_file(status)) {
    return why = "the store " + named(file) + " is not a file: name a file with --store=FILE", nullptr;
  }
  // An empty file holds nothing to keep: SQLite makes it a new database.
  const bool isNew = !exists || fs::file_size(file, ec) == 0;
  const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
  sqlite3* db = nullptr;
  const int opened = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  const auto fail = [&](std::string sentence) {
    sqlite3_close(db);
    if (!exists) fs::remove(file, ec);  // a file of our own making
    why = std::move(sentence);
    return nullptr;
  };
  if (opened != SQLITE_OK || sqlite3_db_readonly(db, "main") == 1) {
    return fail("the store " + named(file) + " cannot be " + (exists ? "written" : "made") + " (" + sqliteProblem(db) +
                "): give --store a file in a folder clkhost may write, or --store=off");
  }
  sqlite3_extended_result_codes(db, 0);
  if (!claim(db, file, isNew, node, why)) return fail(why);
  // WAL, entered with the lock held: its index stays in memory, no -shm file beside.
  sqlite3_stmt* s = nullptr;
  std::string journal;
  if (sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    journal = text == nullptr ? "" : text;
  }
  sqlite3_finalize(s);
  if (journal != "wal") {
    return fail("the store " + named(file) + " cannot keep its journal (" + sqliteProblem(db) +
                "): give --store a file in a folder clkhost may write, or --store=off");
  }
  std::unique_ptr<ValueStore> store(new ValueStore(db, file, std::max(maxBytes, minimumMaxBytes)));
  std::string problem;
  if (!store->prepare(problem)) {
    store.reset();
    db = nullptr;
    if (!exists) fs::remove(file, ec);
    return why = "the file " + named(file) + " is not a clkhost store (" + problem +
                 "); clkhost left it as it was: name another file with --store=FILE", nullptr;
  }
  store->loadCounts();
  return store;
}

ValueStore::ValueStore(sqlite3* db, std::string file, std::uint64_t maxBytes)
    : db_(db), file_(std::move(file)), maxBytes_(maxBytes) {}

ValueStore::~ValueStore() {
  for (sqlite3_stmt* s : {insert_, select_, remove_, oldest_}) sqlite3_finalize(s);
  sqlite3_close(db_);
}

bool ValueStore::prepare(std::string& why) {
  pageSize_ = std::max<std::uint64_t>(pragmaNumber("page_size"), 512);
  // The journal's share of the bound: a checkpoint once it holds checkpointPages,
  // room for as many again from the transaction that passed them, and their frames' headers.
  constexpr std::uint64_t walHeaderBytes = 32, walFrameHeaderBytes = 24;
  const std::uint64_t checkpointPages = std::clamp<std::uint64_t>(maxBytes_ / pageSize_ / 32, 4, 1000);
  walReserveBytes_ = 3 * checkpointPages * (pageSize_ + walFrameHeaderBytes) + walHeaderBytes;
  run(db_, "PRAGMA synchronous=NORMAL");
  run(db_, ("PRAGMA wal_autocheckpoint=" + std::to_string(checkpointPages)).c_str());
  run(db_, ("PRAGMA journal_size_limit=" + std::to_string(walReserveBytes_)).c_str());
  const struct {
    sqlite3_stmt** statement;
    const char* sql;
  } statements[] = {
      {&insert_, "INSERT INTO held_value(time_ms, unit, metric) VALUES(?,?,?)"},
      // A metric too long to be ours is read as none, and dropped as unreadable.
      {&select_, "SELECT time_ms, id, unit, CASE WHEN length(metric) <= ?3 THEN metric END FROM held_value"
                 " WHERE (time_ms, id) > (?1, ?2) ORDER BY time_ms, id LIMIT ?4"},
      {&remove_, "DELETE FROM held_value WHERE id = ?"},
      {&oldest_, "SELECT time_ms FROM held_value ORDER BY time_ms, id LIMIT 1"},
  };
  for (const auto& s : statements) {
    if (sqlite3_prepare_v2(db_, s.sql, -1, s.statement, nullptr) != SQLITE_OK) return why = sqliteProblem(db_), false;
  }
  return true;
}

std::uint64_t ValueStore::pragmaNumber(const char* name) const {
  const auto n = number(db_, (std::string("PRAGMA ") + name).c_str());
  return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

void ValueStore::loadCounts() {
  const auto rows = number(db_, "SELECT count(*) FROM held_value");
  counts_.values = rows && *rows > 0 ? static_cast<std::uint64_t>(*rows) : 0;
  refreshOldest();
}

void ValueStore::refreshOldest() {
  counts_.oldestMs.reset();
  sqlite3_reset(oldest_);
  if (sqlite3_step(oldest_) == SQLITE_ROW) counts_.oldestMs = sqlite3_column_int64(oldest_, 0);
  sqlite3_reset(oldest_);
}

StoreStatus ValueStore::status() const {
  // The files are looked at only after a write: a store at rest, the broker
  // taking everything, costs no system call a cycle.
  const std::int64_t writes = sqlite3_total_changes64(db_) + checkpoints_;
  if (!bytesAtWrites_ || *bytesAtWrites_ != writes) {
    bytes_ = fileBytes(file_) + fileBytes(file_ + "-wal");
    bytesAtWrites_ = writes;
  }
  StoreStatus s = counts_;
  s.bytes = bytes_;
  return s;
}

std::vector<std::string> ValueStore::takeNotes() { return std::exchange(notes_, {}); }

// Within a transaction: drops the oldest values until neededBytes more fit
// within the bound beside the journal's share.
void ValueStore::makeRoom(std::uint64_t neededBytes) {
  const std::uint64_t budget = maxBytes_ > walReserveBytes_ ? maxBytes_ - walReserveBytes_ : 0;
  for (int round = 0; round < 64 && counts_.values > 0; ++round) {
    const std::uint64_t pages = pragmaNumber("page_count");
    const std::uint64_t freePages = pragmaNumber("freelist_count");
    const std::uint64_t usedBytes = (pages - std::min(pages, freePages)) * pageSize_;
    // New pages are taken from the free ones first; the file grows only past them.
    const std::uint64_t wouldTake = std::max(pages * pageSize_, usedBytes + neededBytes + 2 * pageSize_);
    if (wouldTake <= budget) return;
    const std::uint64_t excess = wouldTake - budget;
    const std::uint64_t perRow = std::max<std::uint64_t>(usedBytes / std::max<std::uint64_t>(counts_.values, 1), 1);
    // A little more than the excess, so that the next cycles fit in the pages freed.
    if (dropOldest(excess / perRow + excess / perRow / 4 + 1) == 0) return;
    if (pages * pageSize_ > budget) run(db_, ("PRAGMA incremental_vacuum(" + std::to_string(excess / pageSize_ + 1) + ")").c_str());
  }
}

// Within a transaction: drops the oldest rows; how many it dropped.
std::uint64_t ValueStore::dropOldest(std::uint64_t rows) {
  sqlite3_stmt* s = nullptr;
  const char* sql = "SELECT min(time_ms), max(time_ms), count(*) FROM (SELECT time_ms FROM held_value"
                    " ORDER BY time_ms, id LIMIT ?)";
  std::int64_t from = 0, to = 0, count = 0;
  if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_int64(s, 1, static_cast<std::int64_t>(rows));
    if (sqlite3_step(s) == SQLITE_ROW) {
      from = sqlite3_column_int64(s, 0), to = sqlite3_column_int64(s, 1), count = sqlite3_column_int64(s, 2);
    }
  }
  sqlite3_finalize(s);
  if (count <= 0) return 0;
  s = nullptr;
  if (sqlite3_prepare_v2(db_, "DELETE FROM held_value WHERE id IN (SELECT id FROM held_value ORDER BY time_ms, id LIMIT ?)",
                         -1, &s, nullptr) != SQLITE_OK) {
    return 0;
  }
  sqlite3_bind_int64(s, 1, count);
  const bool done = sqlite3_step(s) == SQLITE_DONE;
  sqlite3_finalize(s);
  if (!done) return 0;
  const auto n = static_cast<std::uint64_t>(count);
  counts_.values -= std::min(counts_.values, n);
  counts_.dropped += n;
  if (droppedAtBound_ == 0) droppedFromMs_ = from;
  droppedToMs_ = std::max(droppedToMs_, to);
  droppedAtBound_ += n;
  if (!full_) {
    full_ = true;
    note("the store " + named(file_) + " reached its bound of " + std::to_string(maxBytes_ / 1000000) +
         " MB: the oldest values are dropped to make room, first " + std::to_string(n) + " read from " +
         text::utcTimeText(from) + " to " + text::utcTimeText(to) +
         " (counted in clkhost_store_dropped_values_total)");
  }
  return n;
}

void ValueStore::add(std::span<const HeldValue> values, std::int64_t nowMs) {
  if (values.empty()) return;
  std::vector<std::vector<std::uint8_t>> blobs;
  blobs.reserve(values.size());
  std::uint64_t needed = 0;
  for (const HeldValue& v : values) {
    sparkplug::Payload p;
    p.metrics.push_back(v.metric);
    p.metrics.back().isHistorical = false;
    blobs.push_back(sparkplug::encode(p));
    needed += blobs.back().size() + rowOverheadBytes;
  }
  const bool wasEmpty = counts_.values == 0;
  bool written = run(db_, "BEGIN IMMEDIATE");
  if (written) makeRoom(needed);
  for (std::size_t k = 0; written && k < values.size(); ++k) {
    const std::int64_t at = values[k].metric.timestamp ? static_cast<std::int64_t>(*values[k].metric.timestamp) : nowMs;
    sqlite3_reset(insert_);
    sqlite3_bind_int64(insert_, 1, at);
    sqlite3_bind_int(insert_, 2, values[k].unit);
    sqlite3_bind_blob(insert_, 3, blobs[k].data(), static_cast<int>(blobs[k].size()), SQLITE_STATIC);
    written = sqlite3_step(insert_) == SQLITE_DONE;
  }
  sqlite3_reset(insert_);
  if (written) written = run(db_, "COMMIT");
  if (!written) {
    // A full disk, or a file that went bad: polling goes on, these values are lost and counted.
    const std::string problem = sqliteProblem(db_);
    run(db_, "ROLLBACK");
    loadCounts();
    counts_.dropped += values.size();
    if (!diskFullSaid_) {
      diskFullSaid_ = true;
      note("cannot write to the store " + named(file_) + " (" + problem + "): values that cannot go out are dropped "
           "(counted in clkhost_store_dropped_values_total) until it can be written again; polling goes on");
    }
    return;
  }
  diskFullSaid_ = false;
  // A transaction that made room moved many pages: the journal goes back into the database at once.
  if (fileBytes(file_) + fileBytes(file_ + "-wal") > maxBytes_) {
    run(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    ++checkpoints_;
  }
  counts_.values += values.size();
  if (!unsyncedSinceMs_) unsyncedSinceMs_ = nowMs;
  for (const HeldValue& v : values) {
    const std::int64_t at = v.metric.timestamp ? static_cast<std::int64_t>(*v.metric.timestamp) : nowMs;
    if (!counts_.oldestMs || at < *counts_.oldestMs) counts_.oldestMs = at;
  }
  if (wasEmpty) {
    note("values that cannot go out to the broker are kept in the store " + named(file_) + " until they can");
  } else if (full_) {
    refreshOldest();
  }
}

std::vector<StoredValue> ValueStore::next(const StorePosition& after, std::size_t maxBytes) {
  constexpr int rowsAtOnce = 256;
  std::vector<StoredValue> out;
  if (counts_.values == 0) return out;  // asked after every cycle: an empty store answers without a query
  std::vector<StorePosition> unreadable;
  std::size_t bytes = 0;
  StorePosition from = after;
  bool more = true;
  while (more && bytes < maxBytes) {
    more = false;
    sqlite3_reset(select_);
    sqlite3_bind_int64(select_, 1, from.timeMs);
    sqlite3_bind_int64(select_, 2, from.id);
    sqlite3_bind_int64(select_, 3, static_cast<std::int64_t>(maxValueBytes));
    sqlite3_bind_int(select_, 4, rowsAtOnce);
    int rows = 0;
    while (bytes < maxBytes && sqlite3_step(select_) == SQLITE_ROW) {
      ++rows;
      const StorePosition at{sqlite3_column_int64(select_, 0), sqlite3_column_int64(select_, 1)};
      from = at;
      const std::int64_t unit = sqlite3_column_int64(select_, 2);
      const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(select_, 3));
      const std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(select_, 3));
      std::string why;
      const auto payload = blob == nullptr ? std::nullopt : sparkplug::decode({blob, length}, why);
      if (unit < 0 || unit > 255 || !payload || payload->metrics.size() != 1 || payload->metrics[0].name.empty()) {
        unreadable.push_back(at);
        continue;
      }
      // One device a message: the values of the next device wait for the next.
      if (!out.empty() && out.front().value.unit != unit) {
        bytes = maxBytes;
        break;
      }
      out.push_back({at, {static_cast<std::uint8_t>(unit), payload->metrics[0]}});
      bytes += length;
    }
    more = rows == rowsAtOnce;
  }
  sqlite3_reset(select_);
  if (!unreadable.empty()) dropRows(unreadable, "unreadable");
  return out;
}

// Rows that are no values: out of the store, counted as dropped, said once.
void ValueStore::dropRows(std::span<const StorePosition> rows, const char* why) {
  if (!run(db_, "BEGIN IMMEDIATE")) return;
  for (const StorePosition& r : rows) {
    sqlite3_reset(remove_);
    sqlite3_bind_int64(remove_, 1, r.id);
    sqlite3_step(remove_);
  }
  sqlite3_reset(remove_);
  if (!run(db_, "COMMIT")) return (void)run(db_, "ROLLBACK");
  counts_.values -= std::min<std::uint64_t>(counts_.values, rows.size());
  counts_.dropped += rows.size();
  if (!unreadableSaid_) {
    unreadableSaid_ = true;
    note("the store " + named(file_) + " held " + std::to_string(rows.size()) + " " + why +
         " value(s), dropped (counted in clkhost_store_dropped_values_total)");
  }
  if (counts_.values == 0) becameEmpty();
}

void ValueStore::forwarded(std::span<const StorePosition> values) {
  if (values.empty() || !run(db_, "BEGIN IMMEDIATE")) return;
  std::uint64_t removed = 0;
  for (const StorePosition& v : values) {
    sqlite3_reset(remove_);
    sqlite3_bind_int64(remove_, 1, v.id);
    if (sqlite3_step(remove_) == SQLITE_DONE) removed += static_cast<std::uint64_t>(sqlite3_changes(db_));
  }
  sqlite3_reset(remove_);
  if (!run(db_, "COMMIT")) return (void)run(db_, "ROLLBACK");
  counts_.values -= std::min(counts_.values, removed);
  counts_.forwarded += removed;
  if (counts_.values == 0) return becameEmpty();
  refreshOldest();
}

// Every value is out: said once, the drops at the bound summed up, and the file given back to the disk.
void ValueStore::becameEmpty() {
  counts_.oldestMs.reset();
  if (droppedAtBound_ > 0) {
    note("the store's bound dropped " + std::to_string(droppedAtBound_) + " value(s) in all, read from " +
         text::utcTimeText(droppedFromMs_) + " to " + text::utcTimeText(droppedToMs_));
  }
  full_ = false;
  droppedAtBound_ = 0;
  droppedToMs_ = 0;
  note("the store " + named(file_) + " is empty again: every value kept in it has gone out (" +
       std::to_string(counts_.forwarded) + " forwarded so far)");
  run(db_, "PRAGMA incremental_vacuum");
  run(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
  ++checkpoints_;
  unsyncedSinceMs_.reset();
}

void ValueStore::syncIfDue(std::int64_t nowMs) {
  if (!unsyncedSinceMs_ || nowMs - *unsyncedSinceMs_ < syncIntervalMs) return;
  // A checkpoint brings the journal to the disk before it copies it into the database.
  run(db_, "PRAGMA wal_checkpoint(PASSIVE)");
  ++checkpoints_;
  unsyncedSinceMs_.reset();
}

}  // namespace north
