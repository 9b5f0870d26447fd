#include "FbStatement.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "FbApi.h"
#include "FbDatabase.h"
#include "FbSqlParams.h"
#include "FbTransaction.h"
#include "FbValue.h"
#include "ScopeGuard.h"

namespace plat {

using fb::Call;

namespace {

constexpr size_t kMaxVarying = 32765;
constexpr unsigned kSegment = 32 * 1024;

// One parameter as it goes to the database.
struct InField {
  unsigned type = 0;
  int sub_type = 0;
  unsigned length = 0;
  int scale = 0;
  unsigned charset = 0;
  bool null = false;
  std::string bytes;  // the value's image at its offset
};

template <class T>
std::string Image(T v) {
  std::string s(sizeof v, '\0');
  std::memcpy(s.data(), &v, sizeof v);
  return s;
}

template <class T>
T Read(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void ReleaseMeta(Firebird::IMessageMetadata*& m) {
  if (m) m->release();
  m = nullptr;
}

}  // namespace

FbStatement::FbStatement(FbDatabase& db, FbTransaction* transaction) : db_(db) {
  db_.Register(this);
  SetTransaction(transaction);
}

FbStatement::~FbStatement() {
  ReleaseStatement();
  if (transaction_) transaction_->Unregister(this);
  db_.Unregister(this);
}

void FbStatement::SetTransaction(FbTransaction* transaction) {
  if (transaction == transaction_) return;
  ReleaseCursor();
  if (transaction_) transaction_->Unregister(this);
  transaction_ = transaction;
  if (transaction_) transaction_->Register(this);
}

void FbStatement::SetSQL(const std::string& sql) {
  ReleaseStatement();
  sql_ = sql;
  param_names_.clear();
  params_.clear();
  db_sql_.clear();
}

void FbStatement::Raise(const EFbError& e) const { db_.Raise(e); }

void FbStatement::Prepare() {
  if (statement_) return;
  if (!transaction_) throw EFbError("Query has no transaction");
  if (!db_.Connected()) throw EFbError("Database not open");
  if (ParamCheck) {
    FbSqlParams p = TranslateNamedParams(sql_);
    db_sql_ = std::move(p.sql);
    param_names_ = std::move(p.names);
  } else {
    db_sql_ = sql_;
    param_names_.clear();
  }
  params_.assign(param_names_.size(), FbVar::Null());
  transaction_->Start();
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) {
      statement_ = db_.Handle()->prepare(st, transaction_->Handle(), static_cast<unsigned>(db_sql_.size()),
                                         db_sql_.c_str(), static_cast<unsigned>(db_.SQLDialect),
                                         Firebird::IStatement::PREPARE_PREFETCH_METADATA);
      statement_type_ = statement_->getType(st);
      has_cursor_ = (statement_->getFlags(st) & Firebird::IStatement::FLAG_HAS_CURSOR) != 0;
      in_meta_ = statement_->getInputMetadata(st);
      out_meta_ = statement_->getOutputMetadata(st);
      unsigned n = out_meta_->getCount(st);
      field_names_.clear();
      for (unsigned i = 0; i < n; ++i) {
        std::string alias = out_meta_->getAlias(st, i);
        field_names_.push_back(alias.empty() ? std::string(out_meta_->getField(st, i)) : alias);
      }
      row_.assign(out_meta_->getMessageLength(st), 0);
      if (ParamCheck && in_meta_->getCount(st) != param_names_.size())
        throw EFbError("Parameter count of the statement (" + std::to_string(in_meta_->getCount(st)) +
                       ") differs from its named parameters (" + std::to_string(param_names_.size()) + ")");
      if (!ParamCheck) params_.assign(in_meta_->getCount(st), FbVar::Null());
    });
  } catch (const EFbError& e) {
    ReleaseStatement();
    Raise(e);
  }
  eof_ = true;
  has_row_ = false;
  record_count_ = 0;
}

void FbStatement::ReleaseCursor() {
  if (!cursor_) return;
  Firebird::IResultSet* c = cursor_;
  cursor_ = nullptr;
  eof_ = true;
  has_row_ = false;
  if (db_.Lost() || !db_.Connected()) {
    c->release();
    return;
  }
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) { c->close(st); });
  } catch (const EFbError&) {
    c->release();
  }
}

void FbStatement::ReleaseStatement() {
  ReleaseCursor();
  ReleaseMeta(in_meta_);
  ReleaseMeta(out_meta_);
  if (statement_) {
    Firebird::IStatement* s = statement_;
    statement_ = nullptr;
    if (db_.Lost() || !db_.Connected()) {
      s->release();
    } else {
      try {
        Call([&](Firebird::ThrowStatusWrapper* st) { s->free(st); });
      } catch (const EFbError&) {
        s->release();
      }
    }
  }
  has_row_ = false;
  eof_ = true;
  record_count_ = 0;
}

void FbStatement::Unprepare() { ReleaseStatement(); }

std::string FbStatement::ParamName(int index) const {
  if (index < 0 || index >= ParamCount()) throw EFbError("Parameter index " + std::to_string(index) + " out of range");
  return index < static_cast<int>(param_names_.size()) ? param_names_[index] : std::string();
}

bool FbStatement::HasParam(const std::string& name) const {
  for (const auto& n : param_names_)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

FbParamTarget FbStatement::ParamTarget(int index) {
  if (!statement_) Prepare();
  if (index < 0 || index >= static_cast<int>(params_.size()))
    throw EFbError("Parameter index " + std::to_string(index) + " out of range");
  unsigned type = Call([&](Firebird::ThrowStatusWrapper* st) { return in_meta_->getType(st, index) & ~1u; });
  switch (type) {
    case SQL_BLOB: return FbParamTarget::kBlob;
    case SQL_BOOLEAN: return FbParamTarget::kBoolean;
    case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIME: return FbParamTarget::kDateTime;
    default: return FbParamTarget::kOther;
  }
}

void FbStatement::SetParamValue(int index, FbVar value) {
  if (!statement_) Prepare();
  if (index < 0 || index >= static_cast<int>(params_.size()))
    throw EFbError("Parameter index " + std::to_string(index) + " out of range");
  params_[index] = std::move(value);
}

void FbStatement::ClearParams() {
  for (auto& p : params_) p = FbVar::Null();
}

std::vector<unsigned char> FbStatement::BuildInput(Firebird::IMessageMetadata** meta) {
  *meta = nullptr;
  const unsigned count = static_cast<unsigned>(params_.size());
  if (count == 0) return {};
  std::vector<InField> fields(count);
  Call([&](Firebird::ThrowStatusWrapper* st) {
    for (unsigned i = 0; i < count; ++i) {
      const FbVar& v = params_[i];
      InField& f = fields[i];
      const unsigned target = in_meta_->getType(st, i) & ~1u;
      const std::string label = i < param_names_.size() ? param_names_[i] : std::to_string(i + 1);
      if (v.kind == FbVar::kNull) {
        f.type = target;
        f.sub_type = in_meta_->getSubType(st, i);
        f.length = in_meta_->getLength(st, i);
        f.scale = in_meta_->getScale(st, i);
        f.charset = in_meta_->getCharSet(st, i);
        f.null = true;
        f.bytes.assign(f.length, '\0');
        continue;
      }
      if (target == SQL_BLOB) {
        if (v.kind != FbVar::kString) throw EFbError("Parameter " + label + ": a blob takes bytes");
        const std::string& data = v.s;
        ISC_QUAD id{};
        Firebird::IBlob* blob = db_.Handle()->createBlob(st, transaction_->Handle(), &id, 0, nullptr);
        {
          plat::OnFailure undo("Undoing FbStatement::BuildInput", [&] { blob->release(); });
          for (size_t off = 0; off < data.size(); off += kSegment) {
            unsigned n = static_cast<unsigned>(std::min<size_t>(kSegment, data.size() - off));
            blob->putSegment(st, n, data.data() + off);
          }
          blob->close(st);
        }
        f.type = SQL_BLOB;
        f.sub_type = in_meta_->getSubType(st, i);
        f.length = sizeof(ISC_QUAD);
        f.bytes = Image(id);
      } else if (target == SQL_BOOLEAN) {
        if (v.kind != FbVar::kBoolean) throw EFbError("Parameter " + label + ": a Boolean place takes a Boolean");
        f.type = SQL_BOOLEAN;
        f.length = 1;
        f.bytes = std::string(1, v.i != 0 ? '\1' : '\0');
      } else if (v.kind == FbVar::kBoolean) {
        // Booleans are stored as SMALLINT 1/0.
        f.type = SQL_SHORT;
        f.length = 2;
        f.bytes = Image<int16_t>(v.i != 0 ? 1 : 0);
      } else if (v.kind == FbVar::kSmallint || v.kind == FbVar::kInteger || v.kind == FbVar::kInt64) {
        f.type = SQL_INT64;
        f.length = 8;
        f.bytes = Image<int64_t>(v.i);
      } else if (v.kind == FbVar::kDate &&
                 (target == SQL_TIMESTAMP || target == SQL_TYPE_DATE || target == SQL_TYPE_TIME)) {
        FbTimestamp ts = DateTimeToFb(v.d);
        f.type = SQL_TIMESTAMP;
        f.length = 8;
        f.bytes = Image(ISC_TIMESTAMP{ts.date, ts.time});
      } else if (v.kind == FbVar::kSingle || v.kind == FbVar::kDouble || v.kind == FbVar::kDate) {
        double d = v.d;
        if (!std::isfinite(d)) throw EFbError("Parameter " + label + ": value is not a finite number");
        f.type = SQL_DOUBLE;
        f.length = 8;
        f.bytes = Image(d);
      } else {
        const std::string& text = v.s;
        if (text.size() > kMaxVarying)
          throw EFbError("Parameter " + label + ": text of " + std::to_string(text.size()) + " bytes is too long");
        f.type = SQL_VARYING;
        f.length = static_cast<unsigned>(std::max<size_t>(text.size(), 1));
        f.charset = (target == SQL_TEXT || target == SQL_VARYING) ? in_meta_->getCharSet(st, i) : 0;
        f.bytes = Image<uint16_t>(static_cast<uint16_t>(text.size())) + text;
      }
    }
    Firebird::IMetadataBuilder* b = fb::Master()->getMetadataBuilder(st, count);
    {
      plat::OnFailure undo("Undoing FbStatement::BuildInput", [&] { b->release(); });
      for (unsigned i = 0; i < count; ++i) {
        const InField& f = fields[i];
        b->setType(st, i, f.type | 1u);
        b->setSubType(st, i, f.sub_type);
        b->setLength(st, i, f.length);
        b->setScale(st, i, f.scale);
        b->setCharSet(st, i, f.charset);
      }
      *meta = b->getMetadata(st);
    }
    b->release();
  });
  std::vector<unsigned char> buf;
  Call([&](Firebird::ThrowStatusWrapper* st) {
    buf.assign((*meta)->getMessageLength(st), 0);
    for (unsigned i = 0; i < count; ++i) {
      const InField& f = fields[i];
      int16_t null = f.null ? -1 : 0;
      std::memcpy(buf.data() + (*meta)->getNullOffset(st, i), &null, sizeof null);
      if (!f.null) std::memcpy(buf.data() + (*meta)->getOffset(st, i), f.bytes.data(), f.bytes.size());
    }
  });
  return buf;
}

void FbStatement::ExecQuery() {
  if (!transaction_) throw EFbError("Query has no transaction");
  if (!statement_) Prepare();
  ReleaseCursor();
  transaction_->Start();
  Firebird::IMessageMetadata* meta = nullptr;
  try {
    std::vector<unsigned char> in = BuildInput(&meta);
    Call([&](Firebird::ThrowStatusWrapper* st) {
      unsigned out_count = out_meta_->getCount(st);
      if (has_cursor_) {
        cursor_ = statement_->openCursor(st, transaction_->Handle(), meta, in.empty() ? nullptr : in.data(),
                                         out_meta_, 0);
        record_count_ = 0;
        int r = cursor_->fetchNext(st, row_.data());
        has_row_ = r == Firebird::IStatus::RESULT_OK;
        eof_ = !has_row_;
        if (has_row_) record_count_ = 1;
      } else {
        statement_->execute(st, transaction_->Handle(), meta, in.empty() ? nullptr : in.data(),
                            out_count ? out_meta_ : nullptr, out_count ? row_.data() : nullptr);
        has_row_ = out_count > 0;
        record_count_ = has_row_ ? 1 : 0;
        eof_ = true;
      }
    });
  } catch (const EFbError& e) {
    ReleaseMeta(meta);
    Raise(e);
  } catch (...) {
    ReleaseMeta(meta);
    throw;
  }
  ReleaseMeta(meta);
}

void FbStatement::Next() {
  if (!cursor_ || eof_) return;
  try {
    Call([&](Firebird::ThrowStatusWrapper* st) {
      int r = cursor_->fetchNext(st, row_.data());
      has_row_ = r == Firebird::IStatus::RESULT_OK;
      eof_ = !has_row_;
      if (has_row_) ++record_count_;
    });
  } catch (const EFbError& e) {
    Raise(e);
  }
}

bool FbStatement::IsSelect() const { return statement_ && has_cursor_; }

void FbStatement::Close() { ReleaseCursor(); }

void FbStatement::CheckPrepared() const {
  if (!statement_) throw EFbError("Query not prepared: " + sql_);
}

int FbStatement::FieldCount() const {
  CheckPrepared();
  return static_cast<int>(field_names_.size());
}

std::string FbStatement::FieldName(int index) const {
  CheckPrepared();
  if (index < 0 || index >= static_cast<int>(field_names_.size()))
    throw EFbError("Field index " + std::to_string(index) + " out of range");
  return field_names_[index];
}

int FbStatement::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < field_names_.size(); ++i)
    if (strcasecmp(field_names_[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

void FbStatement::CheckRow(int index) const {
  CheckPrepared();
  if (!has_row_) throw EFbError("No current row: " + sql_);
  if (index < 0 || index >= static_cast<int>(field_names_.size()))
    throw EFbError("Field index " + std::to_string(index) + " out of range");
}

bool FbStatement::FieldIsNull(int index) const {
  CheckRow(index);
  return Call([&](Firebird::ThrowStatusWrapper* st) {
    return Read<int16_t>(row_.data() + out_meta_->getNullOffset(st, index)) != 0;
  });
}

FbVar FbStatement::FieldValue(int index) const {
  CheckRow(index);
  unsigned type = 0, length = 0, offset = 0;
  int scale = 0;
  Call([&](Firebird::ThrowStatusWrapper* st) {
    type = out_meta_->getType(st, index) & ~1u;
    length = out_meta_->getLength(st, index);
    scale = out_meta_->getScale(st, index);
    offset = out_meta_->getOffset(st, index);
  });
  if (FieldIsNull(index)) return FbVar::Null();
  const unsigned char* p = row_.data() + offset;
  auto scaled = [scale](int64_t v) { return static_cast<double>(v) * std::pow(10.0, scale); };
  switch (type) {
    case SQL_SHORT:
      return scale ? FbVar::Float(FbVar::kDouble, scaled(Read<int16_t>(p))) : FbVar::Integer(FbVar::kSmallint, Read<int16_t>(p));
    case SQL_LONG:
      return scale ? FbVar::Float(FbVar::kDouble, scaled(Read<int32_t>(p))) : FbVar::Integer(FbVar::kInteger, Read<int32_t>(p));
    case SQL_INT64:
      return scale ? FbVar::Float(FbVar::kDouble, scaled(Read<int64_t>(p))) : FbVar::Integer(FbVar::kInt64, Read<int64_t>(p));
    case SQL_FLOAT:
      return FbVar::Float(FbVar::kSingle, Read<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return FbVar::Float(FbVar::kDouble, Read<double>(p));
    case SQL_TIMESTAMP: {
      auto ts = Read<ISC_TIMESTAMP>(p);
      return FbVar::Float(FbVar::kDate, FbToDateTime({ts.timestamp_date, ts.timestamp_time}));
    }
    case SQL_TYPE_DATE:
      return FbVar::Float(FbVar::kDate, FbToDateTime({Read<ISC_DATE>(p), 0}));
    case SQL_TYPE_TIME:
      return FbVar::Float(FbVar::kDate, FbToDateTime({kFbDateOffset, Read<ISC_TIME>(p)}));
    case SQL_BOOLEAN:
      return FbVar::Boolean(*p != 0);
    case SQL_TEXT: {
      std::string s(reinterpret_cast<const char*>(p), length);
      size_t e = s.find_last_not_of(' ');
      s.resize(e == std::string::npos ? 0 : e + 1);
      return FbVar::String(std::move(s));
    }
    case SQL_VARYING: {
      uint16_t n = Read<uint16_t>(p);
      return FbVar::String(std::string(reinterpret_cast<const char*>(p + 2), std::min<unsigned>(n, length)));
    }
    case SQL_BLOB: {
      if (!transaction_ || !transaction_->Active())
        throw EFbError("Blob field \"" + field_names_[index] + "\" read after its transaction ended");
      ISC_QUAD id = Read<ISC_QUAD>(p);
      std::string data;
      try {
        Call([&](Firebird::ThrowStatusWrapper* st) {
          Firebird::IBlob* blob = db_.Handle()->openBlob(st, transaction_->Handle(), &id, 0, nullptr);
          {
            plat::OnFailure undo("Undoing FbStatement::FieldValue", [&] { blob->release(); });
            std::vector<char> buf(kSegment);  // segment lengths are 16-bit
            for (;;) {
              unsigned got = 0;
              int r = blob->getSegment(st, static_cast<unsigned>(buf.size()), buf.data(), &got);
              if (r == Firebird::IStatus::RESULT_NO_DATA) break;
              data.append(buf.data(), got);
            }
            blob->close(st);
          }
        });
      } catch (const EFbError& e) {
        Raise(e);
      }
      return FbVar::String(std::move(data));
    }
    case SQL_NULL:
      return FbVar::Null();
    default:
      throw EFbError("Field \"" + field_names_[index] + "\" has a type the layer cannot read (" +
                      std::to_string(type) + ")");
  }
}

}  // namespace plat
