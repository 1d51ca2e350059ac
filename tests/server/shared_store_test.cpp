// Servers that share their store: on PostgreSQL two pellorin-server processes on one database, the
// game's two requests going to either, as a round-robin balancer would send them; on SQLite the same
// cases against its one server. Every case runs on both kinds of store.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "protocol/replay_format.h"
#include "protocol/replies.h"
#include "protocol/score_record.h"
#include "protocol/verifier_report.h"
#include "server/score_store.h"
#include "tests/server/pg_cluster.h"
#include "tests/server/server_process.h"

namespace {

enum class TKind { kSqlite, kPostgres };

std::string KindName(const ::testing::TestParamInfo<TKind>& info) {
  return info.param == TKind::kSqlite ? "SQLite" : "PostgreSQL";
}

std::string ReadGolden(const std::string& name) {
  std::ifstream in(std::string(PELLORIN_GOLDEN_DIR) + "/" + name + ".replay", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Inf(const std::string& token, const std::string& name = "Ann", int score = 5, char key = 'P') {
  return EncodeRecordText(BuildScoreRecord({name, static_cast<uint16_t>(score), key, token, ""}));
}

bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds within) {
  for (const auto until = std::chrono::steady_clock::now() + within; !condition();) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class SharedStoreTest : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    if (GetParam() == TKind::kSqlite) {
      Where = Folder.Path() + "/scores.db";
      return;
    }
    TPgCluster& cluster = SharedPgCluster();
    ASSERT_TRUE(cluster.Started()) << cluster.Failure();
    Where = cluster.NewDatabase();
    ASSERT_FALSE(Where.empty()) << cluster.Failure();
  }

  bool Shared() const { return GetParam() == TKind::kPostgres; }

  // A server on the store with the key P, no rate limit and no replays taken unless args say otherwise.
  std::unique_ptr<TServerProcess> StartOne(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--db", Where, "--key", "P", "--max-per-minute", "0", "--verify-workers",
                                    "0"};
    all.insert(all.end(), args.begin(), args.end());
    auto server = std::make_unique<TServerProcess>(Folder.Path(), all);
    EXPECT_TRUE(server->Started()) << server->ErrorOutput();
    return server;
  }

  // The servers a balancer sends to: two on PostgreSQL, one on SQLite (First and Second then the same).
  void StartServers(const std::vector<std::string>& args = {}) {
    Servers.clear();
    Servers.push_back(StartOne(args));
    if (Shared()) Servers.push_back(StartOne(args));
  }
  int First() const { return Servers.front()->Port(); }
  int Second() const { return Servers.back()->Port(); }

  std::unique_ptr<TScoreStore> Store() { return OpenScoreStore(Where, false); }

  // The first column of every row sql reads from the store, as text ("" for NULL).
  std::vector<std::string> Query(const std::string& sql) {
    std::vector<std::string> rows;
    if (Shared()) {
      std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(Where.c_str()), PQfinish);
      PGresult* r = PQexec(c.get(), sql.c_str());
      EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
          << PQerrorMessage(c.get());
      for (int i = 0; i < PQntuples(r); ++i) rows.push_back(PQgetvalue(r, i, 0));
      PQclear(r);
      return rows;
    }
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(Where.c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(s, 0);
      rows.push_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
  }

  // A challenge with seed put into the store, as a server would have handed it out; its id.
  std::string Plant(uint32_t seed) {
    const std::string id = std::string(24, 'c') + std::to_string(10000000 + ++Planted);
    Query("INSERT INTO challenges (id, seed, address, issued) VALUES ('" + id + "', " + std::to_string(seed) +
          ", 'planted', " + std::to_string(static_cast<int64_t>(std::time(nullptr))) + ")");
    return id;
  }
  unsigned Planted = 0;

  TTempFolder Folder;
  std::string Where;  // the SQLite file or the PostgreSQL URI
  std::vector<std::unique_ptr<TServerProcess>> Servers;
};

INSTANTIATE_TEST_SUITE_P(Stores, SharedStoreTest, ::testing::Values(TKind::kSqlite, TKind::kPostgres),
                         KindName);

// The token cases of a single server, with the handshake on one server and the result on the other.
TEST_P(SharedStoreTest, ATokenIsGoodOnEveryServerOnceForItsOwnSession) {
  StartServers({"--token-lifetime", "2", "--max-tokens-per-address", "2"});
  TGameClient a(First()), aThere(Second()), b(First()), stranger(Second());
  const std::string tokenA = a.Handshake();
  ASSERT_EQ(tokenA.size(), 32u);
  aThere.Cookie = a.Cookie;  // the same game's connection to the other server
  b.Handshake();
  struct TCase {
    const char* What;
    TReply Reply;
    int Status;
    const char* Says;
  };
  std::vector<TCase> cases;
  cases.push_back({"a token from another session", b.SendInf(Inf(tokenA)), 403, "another session"});
  cases.push_back({"the owner's result on the other server", aThere.SendInf(Inf(tokenA)), 200, "OK"});
  cases.push_back({"a token used twice", a.SendInf(Inf(tokenA)), 403, "already used"});
  cases.push_back({"a token never issued", aThere.SendInf(Inf(std::string(32, 'a'))), 403, "unknown"});
  cases.push_back({"no session cookie", stranger.SendInf(Inf(a.Handshake())), 403, "no session"});
  const std::string token = a.Handshake();
  cases.push_back({"a wrong key", aThere.SendInf(Inf(token, "Ann", 5, 'Q')), 403, "wrong key"});
  // Two handshakes more from the address (the per-address cap is 2): the first of the three goes.
  const std::string second = aThere.Handshake();
  a.Handshake();
  cases.push_back(
      {"a token pushed out by the address's newer ones", aThere.SendInf(Inf(token)), 403, "unknown"});
  cases.push_back({"a token kept within the cap", a.SendInf(Inf(second, "Bo")), 200, "OK"});
  const std::string late = aThere.Handshake();
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  cases.push_back({"an expired token", a.SendInf(Inf(late)), 403, "expired"});
  for (const TCase& c : cases) {
    EXPECT_EQ(c.Reply.Status, c.Status) << c.What << ": " << c.Reply.Body;
    EXPECT_NE(c.Reply.Body.find(c.Says), std::string::npos) << c.What << ": " << c.Reply.Body;
  }
  EXPECT_EQ(Store()->Count(), 2);
}

// The tokens held in all are bounded too: past --max-tokens the oldest goes.
TEST_P(SharedStoreTest, TheOldestTokenGoesWhenTheBookIsFull) {
  StartServers({"--max-tokens", "4"});
  TGameClient early(First());
  const std::string earlyToken = early.Handshake();
  std::vector<std::unique_ptr<TGameClient>> later;
  for (int i = 0; i < 4; ++i) {
    later.push_back(
        std::make_unique<TGameClient>(i % 2 == 0 ? Second() : First(), "127.0.0." + std::to_string(i + 2)));
    ASSERT_FALSE(later.back()->Handshake().empty());
  }
  TReply gone = early.SendInf(Inf(earlyToken));
  EXPECT_EQ(gone.Status, 403) << gone.Body;
  TGameClient& last = *later.back();
  EXPECT_EQ(last.Submit("Last", "", 1).Body, "OK");
}

// Per address, whichever server counts it.
TEST_P(SharedStoreTest, TheLimitAMinuteCountsTheRequestsOfEveryServer) {
  StartServers({"--max-per-minute", "3"});
  TGameClient here(First()), there(Second());
  EXPECT_EQ(here.Submit("One", "", 1).Body, "OK");  // a handshake and a result each
  there.Cookie = here.Cookie;
  EXPECT_EQ(there.Submit("Two", "", 2).Body, "OK");
  EXPECT_FALSE(here.Handshake().empty());
  EXPECT_EQ(there.Get(std::string(kScriptPath) + "?" + std::string(kHandshakeQuery)).Status, 429);
  TGameClient other(Second(), "127.0.0.2");
  EXPECT_EQ(other.Submit("Three", "", 3).Body, "OK");
}

// Sent at the same moment to two servers, one token makes one entry.
TEST_P(SharedStoreTest, ATokenSentToTwoServersAtOnceIsTakenOnce) {
  StartServers();
  constexpr int kRounds = 20;
  int accepted = 0;
  for (int round = 0; round < kRounds; ++round) {
    TGameClient game(First()), twin(Second());
    const std::string inf = Inf(game.Handshake(), "Twin", round);
    twin.Cookie = game.Cookie;
    std::atomic<int> ready{0};
    TReply replies[2];
    std::thread other([&] {
      ++ready;
      while (ready.load() < 2) {
      }
      replies[1] = twin.SendInf(inf);
    });
    ++ready;
    while (ready.load() < 2) {
    }
    replies[0] = game.SendInf(inf);
    other.join();
    const int ok = (replies[0].Body == "OK") + (replies[1].Body == "OK");
    EXPECT_EQ(ok, 1) << "round " << round << ": " << replies[0].Body << " / " << replies[1].Body;
    accepted += ok;
  }
  EXPECT_EQ(Store()->Count(), accepted);
}

// 16 games send 50 results each, to the servers in turn. Halfway one server dies (kill -9); its clients
// go on with the other (on SQLite, with the server started again on the file). Every result answered
// "OK" is in the table once. A submission tried again after a failure is a new one (the game has
// nothing else to send): the attempt goes in the country, so that each is told apart. A failed attempt
// may be in the table, stored by the server that died before it answered; no more of them than were
// in flight when it died.
TEST_P(SharedStoreTest, EveryAnsweredResultIsStoredOnceThoughAServerDies) {
  StartServers();
  constexpr int kClients = 16, kEach = 50;
  using TKey = std::tuple<std::string, std::string, int>;  // name, attempt, score
  std::atomic<int> sent{0};
  std::atomic<int> ports[2] = {First(), Second()};  // where the balancer sends even and odd results
  std::mutex lock;
  std::set<TKey> answered, failed;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const std::string name = "Client " + std::to_string(c);
      for (int i = 0; i < kEach; ++i) {
        ++sent;
        // A submission that fails is tried again, as the balancer sends it on.
        for (int attempt = 0; attempt < 200; ++attempt) {
          TGameClient game(ports[(i + attempt) % 2].load());
          const TKey key{name, "try " + std::to_string(attempt), c * 100 + i};
          const bool ok = game.Submit(name, std::get<1>(key), std::get<2>(key)).Body == "OK";
          std::lock_guard<std::mutex> hold(lock);
          (ok ? answered : failed).insert(key);
          if (ok) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
      }
    });
  }
  while (sent.load() < kClients * kEach / 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Servers.back()->Kill();
  if (Shared()) {
    ports[1] = ports[0].load();
  } else {
    auto again = StartOne({});
    ports[0] = ports[1] = again->Port();
    Servers.back() = std::move(again);
  }
  for (std::thread& t : clients) t.join();

  EXPECT_EQ(answered.size(), static_cast<size_t>(kClients * kEach));
  std::map<TKey, int> stored;
  for (const TStoredEntry& e : Store()->Best(kClients * kEach * 2)) ++stored[{e.Name, e.Country, e.Score}];
  for (const TKey& a : answered) EXPECT_EQ(stored[a], 1) << std::get<0>(a) << " " << std::get<2>(a);
  size_t unanswered = 0;
  for (const auto& [key, count] : stored) {
    if (answered.count(key) != 0) continue;
    EXPECT_EQ(failed.count(key), 1u) << std::get<0>(key) << " " << std::get<2>(key) << " was never sent";
    EXPECT_EQ(count, 1);
    ++unanswered;
  }
  EXPECT_LE(unanswered, static_cast<size_t>(kClients));
  EXPECT_EQ(TGameClient(ports[0].load()).Submit("After", "", 1).Body, "OK");
}

// A worker dies (kill -9) in the middle of a check; once the check's lease runs out another worker
// (of a server, or a --verify-only process) takes the replay up and finishes it. On SQLite the one
// server is started again on the file.
TEST_P(SharedStoreTest, AReplayWhoseWorkerDiedIsCheckedByAnotherAfterItsLease) {
  const std::string claims = Folder.Path() + "/claims";
  const std::string verifier = Folder.Path() + "/slow-verifier";
  TVerifierReport report;
  report.File = "f";
  report.Played = report.Recorded = {1, 777, 1, 0, 0, 0};
  report.Equal = true;
  std::ofstream(verifier) << "#!/bin/sh\necho $PPID >>" << claims << "\nsleep 2\necho '"
                          << WriteVerifierReport(report) << "'\n";
  chmod(verifier.c_str(), 0755);
  const std::vector<std::string> checks = {"--verifier",       verifier, "--verify-workers", "1",
                                           "--verify-timeout", "3",      "--verify-lease",   "4"};
  StartServers(checks);
  std::vector<std::unique_ptr<TServerProcess>> workers;
  if (Shared()) {
    std::vector<std::string> args = {"--db", Where, "--verify-only"};
    args.insert(args.end(), checks.begin(), checks.end());
    for (int i = 0; i < 2; ++i) {
      workers.push_back(std::make_unique<TServerProcess>(Folder.Path(), args, false));
      ASSERT_TRUE(workers.back()->Started()) << workers.back()->ErrorOutput();
    }
  }
  TGameClient game(First());
  TReply result = game.Submit("Ann", "", 777, 'P', std::string(kChallengeParameter) + Plant(777));
  ASSERT_EQ(result.Body.rfind("OK|", 0), 0u) << result.Body;
  TReply upload = game.Post(std::string(kReplayPath) + "?ticket=" + ReplayTicketFromReply(result.Body),
                            ReadGolden("exit-question"));  // its seed is 777
  ASSERT_EQ(upload.Status, 200) << upload.Body;

  auto claimers = [&] {
    std::ifstream in(claims);
    std::vector<int> pids;
    for (int pid; in >> pid;) pids.push_back(pid);
    return pids;
  };
  for (int i = 0; i < 400 && claimers().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(claimers().size(), 1u);
  const int first = claimers()[0];
  const auto killed = std::chrono::steady_clock::now();
  bool found = false;
  for (auto* all : {&Servers, &workers}) {
    for (auto& p : *all) {
      if (p->Pid() != first) continue;
      p->Kill();
      found = true;
      if (!Shared()) p = StartOne(checks);
    }
  }
  ASSERT_TRUE(found) << "the check ran in " << first << ", none of ours";

  const auto store = Store();
  TReplayStatus state = TReplayStatus::rsQueued;
  std::string reason;
  for (int i = 0; i < 1200 && state == TReplayStatus::rsQueued; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(store->ReplayStateOf(1, state, reason));
  }
  EXPECT_EQ(state, TReplayStatus::rsVerified) << reason;
  // Not before the lease ran out (4 s after the claim, counted in whole seconds), and by another process.
  EXPECT_GE(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(2500));
  ASSERT_EQ(claimers().size(), 2u);
  EXPECT_NE(claimers()[1], first);
}

// One address floods the check queue; another's replay still waits for no more than one check per
// worker. The replays come to both servers (on PostgreSQL, each server's worker checking), on a table
// made before the uploading address was kept, which the first server to start brings up to date.
TEST_P(SharedStoreTest, AddressesTakeTurnsAtTheChecksAndEachHoldsItsShareOfTheQueue) {
  Store()->Count();  // the table as it is now
  if (Shared()) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(Where.c_str()), PQfinish);
    PQclear(PQexec(c.get(), "ALTER TABLE replays DROP COLUMN address, DROP COLUMN started"));
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Where.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "DROP INDEX replays_address; ALTER TABLE replays DROP COLUMN address;"
                           "ALTER TABLE replays DROP COLUMN started",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  // Each replay is exit-question's game (its seed is 777) under a frame hash that spells its player's
  // name; each check writes that name to the order file, then waits for the go file: until then the
  // first claims hold every worker.
  const std::string order = Folder.Path() + "/order", go = Folder.Path() + "/go";
  const std::string verifier = Folder.Path() + "/verifier";
  TVerifierReport report;
  report.File = "f";
  report.Played = report.Recorded = {1, 777, 1, 0, 0, 0};
  report.Equal = true;
  // (One write a line, so that checks at once do not mix their lines.)
  std::ofstream(verifier)
      << "#!/bin/sh\nprintf '%s\\n' \"$(tail -c 12 \"$2\" | head -c 8 | tr -d '\\000')\" >>" << order
      << "\nwhile [ ! -e " << go << " ]; do sleep 0.05; done\nsleep 0.2\necho '"
      << WriteVerifierReport(report) << "'\n";
  chmod(verifier.c_str(), 0755);
  StartServers({"--verifier", verifier, "--verify-workers", "1", "--verify-queue-per-address", "8"});
  const size_t workers = Servers.size();
  auto checked = [&] {
    std::ifstream in(order);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(line);
    return names;
  };
  const std::string golden = ReadGolden("exit-question");
  auto upload = [&](int port, const std::string& source, const std::string& name) {
    TReplay replay = DecodeReplay(reinterpret_cast<const uint8_t*>(golden.data()), golden.size(), "golden");
    replay.FrameHash = 0;
    std::memcpy(&replay.FrameHash, name.data(), std::min<size_t>(name.size(), 8));  // little-endian
    const std::vector<uint8_t> bytes = EncodeReplay(replay);
    TGameClient game(port, source);
    TReply result = game.Submit(name, "", 777, 'P', std::string(kChallengeParameter) + Plant(777));
    EXPECT_EQ(result.Body.rfind("OK|", 0), 0u) << result.Body;
    return game.Post(std::string(kReplayPath) + "?ticket=" + ReplayTicketFromReply(result.Body),
                     std::string(bytes.begin(), bytes.end()));
  };
  for (int i = 0; i < 8; ++i) {
    const std::string name = "Flood" + std::to_string(i);
    EXPECT_EQ(upload(i % 2 == 0 ? First() : Second(), "127.0.0.2", name).Status, 200) << name;
  }
  // The ninth from the address waits for a place; another address's is taken.
  TReply ninth = upload(Second(), "127.0.0.2", "Flood8");
  EXPECT_EQ(ninth.Status, 503) << ninth.Body;
  EXPECT_NE(ninth.Body.find("from this address"), std::string::npos) << ninth.Body;
  ASSERT_TRUE(Eventually([&] { return checked().size() == workers; }, std::chrono::seconds(10)));
  EXPECT_EQ(upload(Second(), "127.0.0.3", "Honest").Status, 200);

  std::ofstream(go).put('\n');
  const auto store = Store();
  EXPECT_TRUE(Eventually(
      [&] {
        TReplayStatus state = TReplayStatus::rsQueued;
        std::string reason;
        return store->ReplayStateOf(10, state, reason) && state == TReplayStatus::rsVerified;
      },
      std::chrono::seconds(30)));
  // The honest replay is the next checked after those the flood held the workers with: the first
  // worker free takes it (workers freed at the same moment may start one more of the flood's beside it).
  const std::vector<std::string> names = checked();
  const auto honest = std::find(names.begin(), names.end(), "Honest");
  ASSERT_NE(honest, names.end()) << testing::PrintToString(names);
  EXPECT_GE(static_cast<size_t>(honest - names.begin()), workers) << testing::PrintToString(names);
  EXPECT_LE(static_cast<size_t>(honest - names.begin()), 2 * workers - 1) << testing::PrintToString(names);
  EXPECT_TRUE(Eventually([&] { return checked().size() == 9; }, std::chrono::seconds(30)));
}

}  // namespace

namespace {

// The world table's page is kept for --table-cache seconds: another server's results show once it runs
// out, this server's own at once. With --read-db the table comes from there (a replica; here another
// database, so that it shows where it was read).
TEST_P(SharedStoreTest, TheTablePageIsKeptAWhileAndReadWhereTheReplicaIs) {
  StartServers({"--table-cache", "2"});
  const std::string table = std::string(kScriptPath) + "?prg=Pellorin&show&type=0&format=json";
  TGameClient reader(First()), other(Second());
  EXPECT_EQ(reader.Get(table).Body, "{\"entries\":[]}\n");
  EXPECT_EQ(reader.Submit("Own", "", 10).Body, "OK");
  EXPECT_NE(reader.Get(table).Body.find("\"Own\""), std::string::npos);  // at once: this server stored it
  EXPECT_NE(reader.Get(std::string(kScriptPath) + "?prg=Pellorin&show&type=0").Body.find(">Own<"),
            std::string::npos);
  if (Shared()) {
    EXPECT_EQ(other.Submit("Other", "", 20).Body, "OK");
    EXPECT_EQ(reader.Get(table).Body.find("\"Other\""), std::string::npos);  // the page kept
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_NE(reader.Get(table).Body.find("\"Other\""), std::string::npos);

    const std::string replica = SharedPgCluster().NewDatabase();
    ASSERT_FALSE(replica.empty()) << SharedPgCluster().Failure();
    OpenScoreStore(replica, false)->Insert({"Replica", "", 30, 0});
    auto split = StartOne({"--read-db", replica, "--table-cache", "0"});
    TGameClient game(split->Port());
    EXPECT_EQ(game.Submit("Primary", "", 40).Body, "OK");
    const std::string page = game.Get(table).Body;
    EXPECT_NE(page.find("\"Replica\""), std::string::npos) << page;
    EXPECT_EQ(page.find("\"Primary\""), std::string::npos) << page;
    EXPECT_EQ(Store()->Count(), 3);
  }
}

}  // namespace

namespace {

// Servers started at the same moment on a new database: one makes the tables, the others wait for it.
// A database they cannot reach, or one of a newer schema, stops a server with a message that names it
// (without its password).
TEST(PostgresStore, ServersStartTogetherAndRefuseWhatTheyCannotUse) {
  TPgCluster& cluster = SharedPgCluster();
  ASSERT_TRUE(cluster.Started()) << cluster.Failure();
  const std::string uri = cluster.NewDatabase();
  ASSERT_FALSE(uri.empty()) << cluster.Failure();
  TTempFolder folder;
  std::vector<std::unique_ptr<TServerProcess>> servers(3);
  std::vector<std::thread> starting;
  for (auto& server : servers)
    starting.emplace_back([&] {
      server = std::make_unique<TServerProcess>(
          folder.Path(), std::vector<std::string>{"--db", uri, "--verify-workers", "0"});
    });
  for (std::thread& t : starting) t.join();
  for (auto& server : servers) EXPECT_TRUE(server->Started()) << server->ErrorOutput();
  EXPECT_EQ(TGameClient(servers[0]->Port()).Submit("Ann", "", 5).Body, "OK");

  std::string output;
  EXPECT_EQ(RunProgram({PELLORIN_SERVER_PROGRAM, "--listen", "127.0.0.1:0", "--db",
                        "postgresql://pellorin:secret@127.0.0.1:1/nowhere"},
                       output),
            1);
  EXPECT_NE(output.find("postgresql://pellorin:***@127.0.0.1:1/nowhere: cannot connect to the database"),
            std::string::npos)
      << output;
  EXPECT_EQ(output.find("secret"), std::string::npos) << output;

  const std::string newer = cluster.NewDatabase();
  OpenScoreStore(newer, false)->Count();
  std::unique_ptr<PGconn, void (*)(PGconn*)> c(PQconnectdb(newer.c_str()), PQfinish);
  PQclear(PQexec(c.get(), "UPDATE pellorin_schema SET version = 99"));
  EXPECT_EQ(RunProgram({PELLORIN_SERVER_PROGRAM, "--listen", "127.0.0.1:0", "--db", newer}, output), 1);
  EXPECT_NE(output.find("the table is of a newer version (99)"), std::string::npos) << output;
  EXPECT_EQ(RunProgram({PELLORIN_SERVER_PROGRAM, "--db", "scores.db", "--read-db", uri}, output), 2);
}

}  // namespace

namespace {

// A challenge handed out by one server is good at the other, once: its seed goes with the entry, two
// results quoting it at once get one ticket between them, and the address's and the store's bounds
// hold whichever server hands them out.
TEST_P(SharedStoreTest, AChallengeFromOneServerIsTakenOnceAtAny) {
  const std::string verifier = Folder.Path() + "/verifier";
  std::ofstream(verifier) << "#!/bin/sh\nexit 3\n";
  chmod(verifier.c_str(), 0755);
  StartServers({"--verifier", verifier, "--verify-workers", "1", "--max-challenges-per-address", "2",
                "--max-challenges", "3"});
  const std::string ask = std::string(kScriptPath) + "?" + std::string(kChallengeQuery);
  TGameClient here(First()), there(Second());
  auto challenge = ChallengeFromReply(here.Get(ask).Body);
  ASSERT_TRUE(challenge.has_value());
  TReply result = there.Submit("Ann", "", 5, 'P', std::string(kChallengeParameter) + challenge->Id);
  ASSERT_EQ(result.Body.rfind("OK|", 0), 0u) << result.Body;
  EXPECT_EQ(Query("SELECT seed FROM replays WHERE entry = 1"),
            std::vector<std::string>{std::to_string(challenge->Seed)});
  EXPECT_EQ(here.Submit("Bo", "", 5, 'P', std::string(kChallengeParameter) + challenge->Id).Body, "OK");
  // A replay from another seed is refused at once, whichever server takes it.
  EXPECT_EQ(here.Post(std::string(kReplayPath) + "?ticket=" + ReplayTicketFromReply(result.Body),
                      ReadGolden("exit-question"))
                .Body,
            "OK");
  TReplayStatus state;
  std::string reason;
  ASSERT_TRUE(Store()->ReplayStateOf(1, state, reason));
  EXPECT_EQ(state, TReplayStatus::rsRefused);
  EXPECT_EQ(reason, kOtherSeedReason);

  for (int round = 0; round < 5; ++round) {
    const std::string after = std::string(kChallengeParameter) + ChallengeFromReply(there.Get(ask).Body)->Id;
    TGameClient a(First()), b(Second(), "127.0.0.2");
    const std::string tokenA = a.Handshake(), tokenB = b.Handshake();
    TReply replies[2];
    std::thread first([&] { replies[0] = a.SendInf(Inf(tokenA) + after); });
    replies[1] = b.SendInf(Inf(tokenB) + after);
    first.join();
    EXPECT_EQ(replies[0].Body.rfind("OK", 0) + replies[1].Body.rfind("OK", 0), 0u);
    EXPECT_EQ(ReplayTicketFromReply(replies[0].Body).empty() + ReplayTicketFromReply(replies[1].Body).empty(),
              1)
        << replies[0].Body << " " << replies[1].Body;
  }

  Query("DELETE FROM challenges");
  std::vector<std::string> ids;
  TGameClient other(Second(), "127.0.0.3");
  for (TGameClient* client :
       {&here, &there, &here, &other, &other})  // three from one address, two from another
    ids.push_back(ChallengeFromReply(client->Get(ask).Body).value_or(TChallenge{}).Id);
  // The first went past the address's two, the second past the three in all.
  EXPECT_EQ(Query("SELECT id FROM challenges ORDER BY serial"),
            (std::vector<std::string>{ids[2], ids[3], ids[4]}));
}

using TMs = std::chrono::milliseconds;

// How long call takes.
template <typename TCall>
TMs Timed(TCall&& call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<TMs>(std::chrono::steady_clock::now() - start);
}

// The database hangs (its processes stopped with SIGSTOP, as a machine that stops answering would
// leave them): what needs no database is served at once, what needs it fails with a 503 within the
// statement time-out and then at once, a stale table page is served from memory, and SIGTERM stops a
// server and a --verify-only process within two seconds. Once the database answers again, the same
// processes store and check again.
TEST(PostgresOutage, AServerOutlivesADatabaseThatStopsAnswering) {
  TPgCluster cluster;
  ASSERT_TRUE(cluster.Started()) << cluster.Failure();
  const std::string uri = cluster.NewDatabase();
  ASSERT_FALSE(uri.empty()) << cluster.Failure();
  TTempFolder folder;
  const std::string verifier = folder.Path() + "/verifier";
  TVerifierReport report;
  report.File = "f";
  report.Played = report.Recorded = {1, 777, 1, 0, 0, 0};
  report.Equal = true;
  std::ofstream(verifier) << "#!/bin/sh\necho '" << WriteVerifierReport(report) << "'\n";
  chmod(verifier.c_str(), 0755);
  const std::vector<std::string> common = {
      "--db", uri, "--verifier", verifier, "--db-connect-timeout", "1", "--db-statement-timeout", "2"};
  auto start = [&](std::vector<std::string> args, bool listens = true) {
    args.insert(args.begin(), common.begin(), common.end());  // args' own options win
    auto process = std::make_unique<TServerProcess>(folder.Path(), args, listens);
    EXPECT_TRUE(process->Started()) << process->ErrorOutput();
    return process;
  };
  auto server = start({"--key", "P", "--max-per-minute", "0", "--table-cache", "3"});
  // These two wait long on a statement: a stop must not.
  auto spare = start({"--key", "P", "--max-per-minute", "0", "--db-statement-timeout", "20"});
  auto worker = start({"--verify-only", "--db-statement-timeout", "20"}, false);
  const std::string table = std::string(kScriptPath) + "?prg=Pellorin&show&type=0&format=json";
  TGameClient game(server->Port());
  ASSERT_EQ(game.Submit("Before", "", 777).Body, "OK");
  const std::string page = game.Get(table).Body;
  ASSERT_NE(page.find("\"Before\""), std::string::npos) << page;
  const std::string token = game.Handshake();
  ASSERT_EQ(token.size(), 32u);

  ASSERT_GE(cluster.Freeze(true), 2);
  struct TThaw {
    TPgCluster& Cluster;
    ~TThaw() { Cluster.Freeze(false); }
  } thaw{cluster};
  const auto frozen = std::chrono::steady_clock::now();
  TReply home, kept, result, handshake, stale;
  TMs took[6];
  EXPECT_LT(took[0] = Timed([&] { home = game.Get("/"); }), TMs(100));
  EXPECT_EQ(home.Status, 200);
  EXPECT_LT(took[1] = Timed([&] { kept = game.Get(table); }), TMs(100));
  EXPECT_EQ(kept.Body, page);
  // The first request that needs the database waits for it no longer than the statement time-out.
  EXPECT_LE(took[2] = Timed([&] { result = game.SendInf(Inf(token, "During", 777)); }), TMs(2500));
  EXPECT_EQ(result.Status, 503) << result.Body;
  EXPECT_EQ(result.Body.rfind("Error: ", 0), 0u) << result.Body;
  // Then the server knows: the next fails at once.
  EXPECT_LT(took[3] = Timed(
                [&] { handshake = game.Get(std::string(kScriptPath) + "?" + std::string(kHandshakeQuery)); }),
            TMs(100));
  EXPECT_EQ(handshake.Status, 503) << handshake.Body;
  // Past --table-cache the page kept is served rather than none.
  std::this_thread::sleep_for(frozen + std::chrono::milliseconds(3100) - std::chrono::steady_clock::now());
  EXPECT_LE(Timed([&] { stale = game.Get(table); }), TMs(2500));
  EXPECT_EQ(stale.Status, 200);
  EXPECT_EQ(stale.Body, page);
  EXPECT_LT(Timed([&] { stale = game.Get(table); }), TMs(100));
  EXPECT_EQ(stale.Body, page);

  // A stop, with a request of its own waiting on the database.
  std::thread waiting([&] { TGameClient(spare->Port()).Submit("Spare", "", 1); });
  std::this_thread::sleep_for(TMs(200));
  int status = -1;
  EXPECT_LT(took[4] = Timed([&] { status = spare->Stop(); }), TMs(2000));
  EXPECT_EQ(status, 0) << spare->ErrorOutput();
  waiting.join();
  EXPECT_LT(took[5] = Timed([&] { status = worker->Stop(); }), TMs(2000));
  EXPECT_EQ(status, 0) << worker->ErrorOutput();

  std::printf(
      "with the database stopped, in ms: home page %lld, kept table %lld, first result %lld, next "
      "handshake %lld, SIGTERM of a server %lld, of a --verify-only process %lld\n",
      static_cast<long long>(took[0].count()), static_cast<long long>(took[1].count()),
      static_cast<long long>(took[2].count()), static_cast<long long>(took[3].count()),
      static_cast<long long>(took[4].count()), static_cast<long long>(took[5].count()));

  // The database answers again: the same server stores and checks without a restart.
  cluster.Freeze(false);
  TReply again;
  uint32_t seed = 0;
  EXPECT_TRUE(Eventually(
      [&] {
        const auto challenge =
            ChallengeFromReply(game.Get(std::string(kScriptPath) + "?" + std::string(kChallengeQuery)).Body);
        if (!challenge) return false;
        seed = challenge->Seed;
        again = game.Submit("After", "", 777, 'P', std::string(kChallengeParameter) + challenge->Id);
        return again.Body.rfind("OK|", 0) == 0;
      },
      std::chrono::seconds(10)))
      << again.Body;
  const std::string golden = ReadGolden("exit-question");
  TReplay replay = DecodeReplay(reinterpret_cast<const uint8_t*>(golden.data()), golden.size(), "golden");
  replay.Start.Seed = seed;  // the verifier here judges nothing but says "equal"
  const std::vector<uint8_t> bytes = EncodeReplay(replay);
  TReply upload = game.Post(std::string(kReplayPath) + "?ticket=" + ReplayTicketFromReply(again.Body),
                            std::string(bytes.begin(), bytes.end()));
  EXPECT_EQ(upload.Status, 200) << upload.Body;
  // (The result answered 503 may be stored too, once the database goes on with what it was sent: as
  // with a server that dies before its answer.)
  const auto store = OpenScoreStore(uri, false);
  int64_t after = 0;
  for (const TStoredEntry& e : store->Best(10))
    if (e.Name == "After") after = e.Id;
  EXPECT_TRUE(Eventually(
      [&] {
        TReplayStatus state = TReplayStatus::rsQueued;
        std::string reason;
        return store->ReplayStateOf(after, state, reason) && state == TReplayStatus::rsVerified;
      },
      std::chrono::seconds(10)));
  EXPECT_LT(Timed([&] { status = server->Stop(); }), TMs(2000));
  EXPECT_EQ(status, 0) << server->ErrorOutput();
}

}  // namespace
