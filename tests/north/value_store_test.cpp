// The store of values that could not go out: which files it refuses (left
// untouched), its order, its bound, and what a crash leaves of it.

#include "north/value_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <ostream>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using north::HeldValue;
using north::StorePosition;
using north::ValueStore;
using north::sparkplug::DataType;
using north::sparkplug::Metric;
using north::sparkplug::NodeIdentity;

const NodeIdentity plantLine1{"plant", "line1"};
constexpr std::uint64_t roomyBound = 100 * 1000 * 1000;

HeldValue value(std::uint8_t unit, const std::string& tag, std::uint64_t v, std::int64_t timeMs) {
  Metric m;
  m.name = tag;
  m.datatype = DataType::uint16;
  m.value = v;
  m.timestamp = static_cast<std::uint64_t>(timeMs);
  return {unit, m};
}

std::unique_ptr<ValueStore> openStore(const std::string& file, std::uint64_t bound = roomyBound,
                                      const NodeIdentity& node = plantLine1) {
  std::string why;
  auto store = ValueStore::open(file, node, bound, why);
  EXPECT_TRUE(store) << why;
  return store;
}

// Every value of the store, oldest first, as the forwarding reads them, one message after another.
std::vector<north::StoredValue> everything(ValueStore& store) {
  std::vector<north::StoredValue> out;
  StorePosition at;
  for (;;) {
    auto batch = store.next(at, 4096);
    if (batch.empty()) return out;
    at = batch.back().at;
    out.insert(out.end(), batch.begin(), batch.end());
  }
}

void runSql(const std::string& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

struct BadStoreCase {
  const char* name;
  // Makes what stands at the path (the test's folder given) and returns the --store path.
  std::function<std::string(const testsupport::TempDir&)> make;
  const char* says;  // the sentence holds this
};

void PrintTo(const BadStoreCase& c, std::ostream* os) { *os << c.name; }

class BadStore : public ::testing::TestWithParam<BadStoreCase> {};

// Refused with one sentence naming the file; whatever was there is left byte for byte, nothing added beside it.
TEST_P(BadStore, IsRefusedAndLeftAsItWas) {
  testsupport::TempDir dir;
  const std::string file = GetParam().make(dir);
  std::unique_ptr<ValueStore> holder;  // the held case keeps its own store open meanwhile
  if (std::string(GetParam().name) == "HeldByAnotherClkhost") holder = openStore(file);
  const bool existed = fs::exists(file);
  const std::string before = fs::is_regular_file(file) ? testsupport::readFile(file) : "";
  std::set<std::string> namesBefore;
  for (const auto& e : fs::directory_iterator(dir.path())) namesBefore.insert(e.path().filename().string());

  std::string why;
  const auto store = ValueStore::open(file, plantLine1, roomyBound, why);
  EXPECT_FALSE(store);
  EXPECT_NE(why.find("'" + file + "'"), std::string::npos) << why;
  EXPECT_NE(why.find(GetParam().says), std::string::npos) << why;
  EXPECT_NE(why.find("--store"), std::string::npos) << "says what to do: " << why;
  if (existed) {
    EXPECT_EQ(fs::is_regular_file(file) ? testsupport::readFile(file) : "", before);
  } else {
    EXPECT_FALSE(fs::exists(file));
  }
  std::set<std::string> namesAfter;
  for (const auto& e : fs::directory_iterator(dir.path())) namesAfter.insert(e.path().filename().string());
  EXPECT_EQ(namesAfter, namesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadStore,
    ::testing::Values(
        BadStoreCase{"TextFile", [](const auto& d) { d.write("items.txt", "level 0 D100\n"); return d.file("items.txt"); },
                     "is not a clkhost store"},
        BadStoreCase{"AnotherProgramsDatabase",
                     [](const auto& d) {
                       runSql(d.file("other.db"), "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
                       return d.file("other.db");
                     },
                     "is not a clkhost store"},
        BadStoreCase{"AnotherNodesStore",
                     [](const auto& d) {
                       auto other = openStore(d.file("line2.store"), roomyBound, NodeIdentity{"plant", "line2"});
                       const HeldValue v = value(0, "level", 1, 1000);
                       other->add({&v, 1}, 1000);
                       return d.file("line2.store");
                     },
                     "holds the values of the node line2 of the group plant"},
        BadStoreCase{"HeldByAnotherClkhost", [](const auto& d) { return d.file("held.store"); }, "is held by another clkhost"},
        BadStoreCase{"FolderThatDoesNotExist", [](const auto& d) { return d.file("no-such-folder/x.store"); },
                     "cannot be made"},
        BadStoreCase{"AFolder", [](const auto& d) { fs::create_directory(d.file("folder")); return d.file("folder"); },
                     "is not a file"}),
    [](const auto& p) { return std::string(p.param.name); });

// Values come out by their time, whatever order they went in, one device a
// message; they leave only when said forwarded, and the counts follow.
TEST(ValueStore, GivesTheOldestFirstOneDeviceAtATime) {
  testsupport::TempDir dir;
  auto store = openStore(dir.file("s.store"));
  const std::vector<HeldValue> late = {value(0, "a", 3, 3000), value(0, "b", 4, 3000)};
  const std::vector<HeldValue> early = {value(0, "a", 1, 1000), value(1, "c", 2, 2000)};
  store->add(late, 5000);
  store->add(early, 5000);
  EXPECT_EQ(store->status().values, 4u);
  EXPECT_EQ(store->status().oldestMs, 1000);

  const auto first = store->next({}, 4096);
  ASSERT_EQ(first.size(), 1u) << "the next value is of another device";
  EXPECT_EQ(first[0].value.metric.name, "a");
  EXPECT_EQ(first[0].value.metric.value, north::sparkplug::Value(std::uint64_t{1}));
  const auto second = store->next(first.back().at, 4096);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].value.unit, 1);
  const auto third = store->next(second.back().at, 4096);
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[0].value.metric.timestamp, 3000u);
  EXPECT_TRUE(store->next(third.back().at, 4096).empty());

  const StorePosition sent[] = {first[0].at, second[0].at};
  store->forwarded(sent);
  EXPECT_EQ(store->status().values, 2u);
  EXPECT_EQ(store->status().forwarded, 2u);
  EXPECT_EQ(store->status().oldestMs, 3000);
  const StorePosition rest[] = {third[0].at, third[1].at};
  store->forwarded(rest);
  EXPECT_EQ(store->status().values, 0u);
  EXPECT_FALSE(store->status().oldestMs);
  const auto notes = store->takeNotes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_NE(notes[0].find("are kept in the store"), std::string::npos) << notes[0];
  EXPECT_NE(notes[1].find("is empty again"), std::string::npos) << notes[1];
}

// At the bound the oldest go first; the file and its journal stay within it,
// and the drop is said once with the time range it cost.
TEST(ValueStore, DropsTheOldestAtItsBoundAndSaysWhat) {
  testsupport::TempDir dir;
  constexpr std::uint64_t bound = 256 * 1024;
  auto store = openStore(dir.file("s.store"), bound);
  std::int64_t time = 1797000000000;
  for (int cycle = 0; cycle < 400; ++cycle, time += 100) {
    std::vector<HeldValue> values;
    for (int tag = 0; tag < 50; ++tag) values.push_back(value(0, "tag" + std::to_string(tag), static_cast<std::uint64_t>(cycle), time));
    store->add(values, time);
    ASSERT_LE(store->status().bytes, bound) << "cycle " << cycle << " " << fs::file_size(dir.file("s.store")) << " " << fs::file_size(dir.file("s.store-wal"));
  }
  const north::StoreStatus st = store->status();
  EXPECT_GT(st.dropped, 0u);
  EXPECT_EQ(st.values + st.dropped, 400u * 50u);
  const auto kept = everything(*store);
  ASSERT_EQ(kept.size(), st.values);
  EXPECT_EQ(kept.back().value.metric.timestamp, static_cast<std::uint64_t>(time - 100)) << "the newest are kept";
  EXPECT_EQ(*kept.front().value.metric.timestamp, static_cast<std::uint64_t>(*st.oldestMs));
  int saidFull = 0;
  for (const std::string& line : store->takeNotes()) {
    if (line.find("reached its bound") == std::string::npos) continue;
    ++saidFull;
    EXPECT_NE(line.find("read from 2026-"), std::string::npos) << line;
  }
  EXPECT_EQ(saidFull, 1);
}

// A clkhost killed right after it stored values (no close, no checkpoint)
// leaves them for the next one, in their order.
TEST(ValueStore, KeepsWhatWasStoredThroughAKill) {
  testsupport::TempDir dir;
  const std::string file = dir.file("s.store");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string why;
    auto store = ValueStore::open(file, plantLine1, roomyBound, why);
    if (!store) ::_exit(3);
    for (int k = 0; k < 100; ++k) {
      const HeldValue v = value(0, "level", static_cast<std::uint64_t>(k), 1000 + k);
      store->add({&v, 1}, 1000 + k);
    }
    ::kill(::getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  auto store = openStore(file);
  ASSERT_TRUE(store);
  const auto values = everything(*store);
  ASSERT_EQ(values.size(), 100u);
  for (std::size_t k = 0; k < 100; ++k) EXPECT_EQ(values[k].value.metric.value, north::sparkplug::Value(std::uint64_t{k}));
}

// A store whose rows were written by another hand: what does not read back
// as a value is dropped and counted, the rest still comes out.
TEST(ValueStore, DropsRowsThatAreNoValues) {
  testsupport::TempDir dir;
  const std::string file = dir.file("s.store");
  {
    auto store = openStore(file);
    const std::vector<HeldValue> good = {value(0, "a", 1, 1000), value(0, "a", 2, 5000)};
    store->add(good, 5000);
  }
  runSql(file,
         "INSERT INTO held_value(time_ms, unit, metric) VALUES(2000, 0, x'FFFFFFFF');"   // no payload
         "INSERT INTO held_value(time_ms, unit, metric) VALUES(3000, 999, x'12030A0161');"  // no such UnitID
         "INSERT INTO held_value(time_ms, unit, metric) VALUES(3500, 0, zeroblob(1000000));"  // too long to be ours
         "INSERT INTO held_value(time_ms, unit, metric) VALUES(4000, 0, 'text');");
  auto store = openStore(file);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->status().values, 6u);
  const auto values = everything(*store);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[1].value.metric.timestamp, 5000u);
  EXPECT_EQ(store->status().dropped, 4u);
  EXPECT_EQ(store->status().values, 2u);
}

}  // namespace
