// Servers that share their store: on PostgreSQL two pellorin-server processes on one database, the
// game's two requests going to either, as a round-robin balancer would send them; on SQLite the same
// cases against its one server. Every case runs on both kinds of store.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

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

}  // namespace
