#include "server/score_store.h"

#include <cstdarg>
#include <cstdio>

#include "server/pg_store.h"
#include "server/sqlite_store.h"

EStoreError::EStoreError(const char* format, ...) : std::runtime_error("") {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  static_cast<std::runtime_error&>(*this) = std::runtime_error(text);
}

bool IsPostgresUri(const std::string& where) {
  return where.rfind("postgresql://", 0) == 0 || where.rfind("postgres://", 0) == 0;
}

std::string ShownStoreName(const std::string& where) {
  if (!IsPostgresUri(where)) return where;
  // scheme://user:password@host...: the password is what lies between the first ":" after the scheme
  // and the last "@" of the authority.
  const size_t begin = where.find("://") + 3;
  const size_t authorityEnd = where.find_first_of("/?", begin);
  const std::string authority =
      where.substr(begin, authorityEnd == std::string::npos ? std::string::npos : authorityEnd - begin);
  const size_t at = authority.rfind('@');
  if (at == std::string::npos) return where;
  const size_t colon = authority.find(':');
  if (colon == std::string::npos || colon > at) return where;
  return where.substr(0, begin + colon + 1) + "***" + where.substr(begin + at);
}

TScoreStore::TScoreStore(const std::string& where, bool fullSync, const std::string& readFrom,
                         int connections)
    : Name(ShownStoreName(where)) {
  if (IsPostgresUri(where)) {
    Writer = std::make_unique<TPgStore>(where, connections, true);
  } else {
    Writer = std::make_unique<TSqliteStore>(where, fullSync);
  }
  if (!readFrom.empty()) {
    if (!IsPostgresUri(readFrom))
      throw EStoreError("%s: a table is read from a PostgreSQL replica only",
                        ShownStoreName(readFrom).c_str());
    Reader = std::make_unique<TPgStore>(readFrom, connections, false);
  }
}

TScoreStore::~TScoreStore() = default;

int64_t TScoreStore::Insert(const TStoredEntry& entry, const std::string& ticket, int64_t ticketExpires) {
  const int64_t id = Writer->Insert(entry, ticket, ticketExpires);
  ++ChangeCount;
  return id;
}

TTokenBook::TTake TScoreStore::InsertWithToken(const std::string& token, const std::string& session,
                                               const TStoredEntry& entry, const std::string& ticket,
                                               int64_t ticketExpires) {
  int64_t id = 0;
  const TTokenBook::TTake taken = Shared()->InsertWithToken(token, session, entry, ticket, ticketExpires, id);
  if (taken == TTokenBook::TTake::tkTaken) ++ChangeCount;
  return taken;
}

std::vector<TStoredEntry> TScoreStore::Best(int limit, bool verifiedOnly) {
  return (Reader ? Reader : Writer)->Best(limit, verifiedOnly);
}

int64_t TScoreStore::Count() { return Writer->Count(); }

TUploadResult TScoreStore::StoreReplay(const std::string& ticket, const std::string& data, int64_t now,
                                       int64_t& entry) {
  return Writer->StoreReplay(ticket, data, now, entry);
}

int64_t TScoreStore::QueuedCount() { return Writer->QueuedCount(); }

bool TScoreStore::ClaimReplay(int leaseSeconds, TReplayUpload& upload) {
  return Writer->ClaimReplay(leaseSeconds, upload);
}

void TScoreStore::ReleaseReplay(int64_t entry) { Writer->ReleaseReplay(entry); }

void TScoreStore::SetVerdict(int64_t entry, bool verified, const std::string& reason, int64_t now) {
  Writer->SetVerdict(entry, verified, reason, now);
  ++ChangeCount;
}

bool TScoreStore::ReplayStateOf(int64_t entry, TReplayState& state, std::string& reason) {
  return Writer->ReplayStateOf(entry, state, reason);
}

bool TScoreStore::VerifiedReplay(int64_t entry, std::string& data) {
  return Writer->VerifiedReplay(entry, data);
}
