#include "server/score_store.h"

#include "protocol/replay_format.h"
#include "server/admission.h"

int64_t TScoreStore::Insert(const TStoredEntry& entry) {
  TEntryProof none;
  return Insert(entry, none);
}

int64_t TScoreStore::Insert(const TStoredEntry& entry, TEntryProof& proof) {
  proof.Taken = false;
  const int64_t id = InsertEntry(entry, proof);
  NoteChange();
  return id;
}

// The ticket rules, for every store: the row is read, then the replay written only where none is yet,
// so that of two uploads at once the first written wins and the other is told the replay came already.
// Only a replay of the game the entry's challenge started goes to the queue: one that does not decode,
// or starts from another seed (a replay of another entry's game), is refused here, unplayed.
TUploadResult TScoreStore::StoreReplay(const std::string& ticket, const std::string& data, int64_t now,
                                       int64_t& entry, std::string& reason, const std::string& address) {
  TTicketRow row;
  if (!FindTicket(ticket, row)) return TUploadResult::urUnknown;
  entry = row.Entry;
  if (row.HasReplay || row.State != TReplayStatus::rsAwaiting) return TUploadResult::urTaken;
  if (now >= row.Expires) return TUploadResult::urExpired;
  reason.clear();
  try {
    const TReplay replay = DecodeReplay(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                        "uploaded for entry " + std::to_string(row.Entry));
    if (!row.HasSeed || replay.Start.Seed != row.Seed) reason = kOtherSeedReason;
  } catch (const EReplayError& e) {
    reason = e.what();
  }
  if (!reason.empty()) {
    if (!RefuseReplay(row.Entry, data, reason, now)) return TUploadResult::urTaken;
    NoteChange();
    return TUploadResult::urRefused;
  }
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
                                                                 {"{refused}", TReplayStatus::rsRefused},
                                                                 {"{unchecked}", TReplayStatus::rsUnchecked}};
  std::string text = sql;
  for (const auto& [name, state] : kNames) {
    const std::string value = std::to_string(static_cast<int>(state));
    const std::string_view key = name;
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

TStoredEntry::TCheck TScoreStore::CheckOf(bool hasRow, int state, int64_t expires, int64_t now) {
  if (!hasRow) return TStoredEntry::ckNone;
  switch (static_cast<TReplayStatus>(state)) {
    case TReplayStatus::rsAwaiting:
      return now < expires ? TStoredEntry::ckChecking : TStoredEntry::ckNoReplay;
    case TReplayStatus::rsQueued:
      return TStoredEntry::ckChecking;
    case TReplayStatus::rsVerified:
      return TStoredEntry::ckVerified;
    case TReplayStatus::rsRefused:
      return TStoredEntry::ckRefused;
    case TReplayStatus::rsUnchecked:
      return TStoredEntry::ckNoChallenge;
  }
  return TStoredEntry::ckNone;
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
