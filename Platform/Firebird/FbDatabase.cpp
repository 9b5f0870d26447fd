#include "FbDatabase.h"

#include <vector>

#include "FbApi.h"
#include "FbStatement.h"
#include "FbTransaction.h"
#include "Swallowed.h"

namespace plat {

using fb::Call;

FbDatabase::~FbDatabase() {
  try {
    Close();
  } catch (...) {
    ReportSwallowed("Closing the database");
  }
}

std::string FbDatabase::ConnectString(const std::string& host, uint16_t port, const std::string& name) {
  if (host.empty()) return name;
  if (port == 0) return host + ":" + name;
  return host + "/" + std::to_string(port) + ":" + name;
}

void FbDatabase::Open() {
  if (attachment_) return;
  if (DatabaseName.empty()) throw EFbError("Database name not set");
  std::string name = DatabaseName;
  attachment_ = Call([&](Firebird::ThrowStatusWrapper* st) {
    Firebird::IXpbBuilder* dpb = fb::Util()->getXpbBuilder(st, Firebird::IXpbBuilder::DPB, nullptr, 0);
    struct Dispose {
      Firebird::IXpbBuilder* b;
      ~Dispose() { b->dispose(); }
    } dispose{dpb};
    if (!UserName.empty()) dpb->insertString(st, isc_dpb_user_name, UserName.c_str());
    if (!Password.empty()) dpb->insertString(st, isc_dpb_password, Password.c_str());
    if (!Role.empty()) dpb->insertString(st, isc_dpb_sql_role_name, Role.c_str());
    if (!CharSet.empty()) dpb->insertString(st, isc_dpb_lc_ctype, CharSet.c_str());
    dpb->insertInt(st, isc_dpb_sql_dialect, SQLDialect);
    Firebird::IProvider* provider = fb::Master()->getDispatcher();
    struct Release {
      Firebird::IProvider* p;
      ~Release() { p->release(); }
    } release{provider};
    return provider->attachDatabase(st, name.c_str(), dpb->getBufferLength(st), dpb->getBuffer(st));
  });
  lost_ = false;
}

void FbDatabase::CreateFromStatement(const std::string& create_sql) {
  if (attachment_) throw EFbError("Cannot create a database while attached");
  attachment_ = Call([&](Firebird::ThrowStatusWrapper* st) {
    FB_BOOLEAN is_create = 0;
    Firebird::IAttachment* a = fb::Util()->executeCreateDatabase(
        st, static_cast<unsigned>(create_sql.size()), create_sql.c_str(), static_cast<unsigned>(SQLDialect),
        &is_create);
    if (!is_create || !a) throw EFbError("Not a CREATE DATABASE statement: " + create_sql);
    return a;
  });
  lost_ = false;
}

void FbDatabase::Drop() {
  if (!attachment_) throw EFbError("Database not open");
  closing_ = true;
  for (auto& [key, cb] : std::map<int, std::function<void()>>(before_disconnect_)) {
    try {
      cb();
    } catch (...) {
      ReportSwallowed("Before-disconnect handler");
    }
  }
  ReleaseChildren();
  closing_ = false;
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { attachment_->dropDatabase(st); });
  } catch (const EFbError& e) {
    attachment_->release();
    attachment_ = nullptr;
    throw;
  }
  attachment_ = nullptr;
}

void FbDatabase::ReleaseChildren() {
  std::set<FbStatement*> queries;
  std::set<FbTransaction*> transactions;
  {
    TMutexLock guard(registry_mutex_);
    queries = queries_;
    transactions = transactions_;
  }
  for (FbStatement* q : queries) q->ReleaseStatement();
  for (FbTransaction* t : transactions) t->Abandon();
}

void FbDatabase::Close() {
  if (!attachment_ || closing_) return;
  closing_ = true;
  for (auto& [key, cb] : std::map<int, std::function<void()>>(before_disconnect_)) {
    try {
      cb();
    } catch (...) {
      ReportSwallowed("Before-disconnect handler");
    }
  }
  ReleaseChildren();
  Firebird::IAttachment* a = attachment_;
  attachment_ = nullptr;
  closing_ = false;
  if (lost_) {
    a->release();
    return;
  }
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { a->detach(st); });
  } catch (const EFbError& e) {
    a->release();
    if (!e.IsConnectionLost()) throw;
  }
}

void FbDatabase::Ping() {
  if (!attachment_) throw EFbError("Database not open");
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { attachment_->ping(st); });
  } catch (const EFbError& e) {
    Raise(e);
  }
}

int FbDatabase::AddBeforeDisconnect(std::function<void()> callback) {
  int key = next_key_++;
  before_disconnect_[key] = std::move(callback);
  return key;
}

void FbDatabase::RemoveBeforeDisconnect(int key) { before_disconnect_.erase(key); }

void FbDatabase::Raise(const EFbError& err) {
  if (err.IsConnectionLost() && attachment_ && !lost_) {
    lost_ = true;
    if (OnLostConnect) {
      try {
        OnLostConnect(err);
      } catch (...) {
        ReportSwallowed("Lost-connection handler");
      }
    }
  }
  throw err;
}

int64_t FbDatabase::InfoCounter(uint8_t item) {
  if (!attachment_) throw EFbError("Database not open");
  std::vector<unsigned char> buf(64 * 1024);
  const unsigned char items[] = {item, isc_info_end};
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) {
      attachment_->getInfo(st, sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
    });
  } catch (const EFbError& e) {
    Raise(e);
  }
  // Clusters: item, 2-byte length, value.
  const unsigned char* p = buf.data();
  const unsigned char* end = buf.data() + buf.size();
  int64_t total = 0;
  while (p + 3 <= end && *p != isc_info_end) {
    uint8_t tag = *p;
    int len = static_cast<int>(isc_vax_integer(reinterpret_cast<const ISC_SCHAR*>(p + 1), 2));
    p += 3;
    if (p + len > end || tag == isc_info_truncated) break;
    if (tag == item) {
      switch (item) {
        case isc_info_read_seq_count:
        case isc_info_read_idx_count:
        case isc_info_insert_count:
        case isc_info_update_count:
        case isc_info_delete_count:
          // Each entry: 2-byte table id and a 4-byte counter.
          for (const unsigned char* q = p; q + 6 <= p + len; q += 6) total += isc_portable_integer(q + 2, 4);
          break;
        default:
          total = isc_portable_integer(p, static_cast<short>(len));
      }
    }
    p += len;
  }
  return total;
}

void FbDatabase::Register(FbTransaction* t) {
  TMutexLock guard(registry_mutex_);
  transactions_.insert(t);
}
void FbDatabase::Unregister(FbTransaction* t) {
  TMutexLock guard(registry_mutex_);
  transactions_.erase(t);
}
void FbDatabase::Register(FbStatement* q) {
  TMutexLock guard(registry_mutex_);
  queries_.insert(q);
}
void FbDatabase::Unregister(FbStatement* q) {
  TMutexLock guard(registry_mutex_);
  queries_.erase(q);
}

}  // namespace plat
