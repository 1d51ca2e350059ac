#include "server/score_store.h"

#include "server/admission.h"

int64_t TScoreStore::Insert(const TStoredEntry& entry, const std::string& ticket, int64_t ticketExpires) {
  const int64_t id = InsertEntry(entry, ticket, ticketExpires);
  NoteChange();
  return id;
}

// The ticket rules, for every store: the row is read, then the replay written only where none is yet,
// so that of two uploads at once the first written wins and the other is told the replay came already.
TUploadResult TScoreStore::StoreReplay(const std::string& ticket, const std::string& data, int64_t now,
                                       int64_t& entry, const std::string& address) {
  TTicketRow row;
  if (!FindTicket(ticket, row)) return TUploadResult::urUnknown;
  entry = row.Entry;
  if (row.HasReplay) return TUploadResult::urTaken;
  if (now >= row.Expires) return TUploadResult::urExpired;
  return QueueReplay(row.Entry, data, address) ? TUploadResult::urStored : TUploadResult::urTaken;
}

void TScoreStore::SetVerdict(int64_t entry, bool verified, const std::string& reason, int64_t now) {
  WriteVerdict(entry, verified, reason, now);
  NoteChange();
}

std::unique_ptr<TAdmission> TScoreStore::MakeAdmission(const TAdmissionLimits& limits) {
  return MakeLocalAdmission(*this, limits);
}

std::string TScoreStore::WithReplayStates(const char* sql) {
  static const std::pair<const char*, TReplayStatus> kNames[] = {{"{awaiting}", TReplayStatus::rsAwaiting},
                                                                 {"{queued}", TReplayStatus::rsQueued},
                                                                 {"{verified}", TReplayStatus::rsVerified},
                                                                 {"{refused}", TReplayStatus::rsRefused}};
  std::string text = sql;
  for (const auto& [name, state] : kNames) {
    const std::string value = std::to_string(static_cast<int>(state));
    const std::string_view key = name;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

std::unique_ptr<TScoreStore> OpenScoreStore(const std::string& where, bool fullSync,
                                            const std::string& readFrom, int connections,
                                            const TDbTimeouts& timeouts) {
  if (!readFrom.empty() && !IsPostgresUri(readFrom))
    throw EStoreError("%s: a table is read from a PostgreSQL replica only", ShownStoreName(readFrom).c_str());
  if (IsPostgresUri(where)) return OpenPgStore(where, readFrom, connections, timeouts);
  if (!readFrom.empty())
    throw EStoreError("%s: a replica is read from only beside a PostgreSQL database", where.c_str());
  return OpenSqliteStore(where, fullSync);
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
