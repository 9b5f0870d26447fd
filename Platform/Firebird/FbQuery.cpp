#include "FbQuery.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "FbApi.h"
#include "FbDatabase.h"
#include "FbSqlParams.h"
#include "FbTransaction.h"
#include "FbValue.h"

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

bool IsIntegerVariant(uint16_t t) {
  switch (t) {
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

void ReleaseMeta(Firebird::IMessageMetadata*& m) {
  if (m) m->release();
  m = nullptr;
}

}  // namespace

FbQuery::FbQuery(FbDatabase& db, FbTransaction* transaction) : db_(db) {
  db_.Register(this);
  SetTransaction(transaction);
}

FbQuery::~FbQuery() {
  ReleaseStatement();
  if (transaction_) transaction_->Unregister(this);
  db_.Unregister(this);
}

void FbQuery::SetTransaction(FbTransaction* transaction) {
  if (transaction == transaction_) return;
  ReleaseCursor();
  if (transaction_) transaction_->Unregister(this);
  transaction_ = transaction;
  if (transaction_) transaction_->Register(this);
}

void FbQuery::SetSQL(const std::string& sql) {
  ReleaseStatement();
  sql_ = sql;
  param_names_.clear();
  params_.clear();
  db_sql_.clear();
}

void FbQuery::Raise(const EFbError& e) const { db_.Raise(e); }

void FbQuery::Prepare() {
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
  params_.assign(param_names_.size(), Variant::Null());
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
      if (!ParamCheck) params_.assign(in_meta_->getCount(st), Variant::Null());
    });
  } catch (const EFbError& e) {
    ReleaseStatement();
    Raise(e);
  }
  eof_ = true;
  has_row_ = false;
  record_count_ = 0;
}

void FbQuery::ReleaseCursor() {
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

void FbQuery::ReleaseStatement() {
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

void FbQuery::Unprepare() { ReleaseStatement(); }

std::string FbQuery::ParamName(int index) const {
  if (index < 0 || index >= ParamCount()) throw Exception("Parameter index " + std::to_string(index) + " out of range");
  return index < static_cast<int>(param_names_.size()) ? param_names_[index] : std::string();
}

bool FbQuery::HasParam(const std::string& name) const {
  for (const auto& n : param_names_)
    if (strcasecmp(n.c_str(), name.c_str()) == 0) return true;
  return false;
}

void FbQuery::SetParam(const std::string& name, const Variant& value) {
  if (!statement_) Prepare();
  bool found = false;
  for (size_t i = 0; i < param_names_.size(); ++i) {
    if (strcasecmp(param_names_[i].c_str(), name.c_str()) == 0) {
      params_[i] = value;
      found = true;
    }
  }
  if (!found) throw Exception("Parameter \"" + name + "\" not found");
}

void FbQuery::SetParam(int index, const Variant& value) {
  if (!statement_) Prepare();
  if (index < 0 || index >= static_cast<int>(params_.size()))
    throw Exception("Parameter index " + std::to_string(index) + " out of range");
  params_[index] = value;
}

void FbQuery::ClearParams() {
  for (auto& p : params_) p = Variant::Null();
}

std::vector<unsigned char> FbQuery::BuildInput(Firebird::IMessageMetadata** meta) {
  *meta = nullptr;
  const unsigned count = static_cast<unsigned>(params_.size());
  if (count == 0) return {};
  std::vector<InField> fields(count);
  Call([&](Firebird::ThrowStatusWrapper* st) {
    for (unsigned i = 0; i < count; ++i) {
      const Variant& v = params_[i];
      InField& f = fields[i];
      const unsigned target = in_meta_->getType(st, i) & ~1u;
      const std::string label = i < param_names_.size() ? param_names_[i] : std::to_string(i + 1);
      if (v.IsClear()) {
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
        std::string data = v.AsString();
        ISC_QUAD id{};
        Firebird::IBlob* blob = db_.Handle()->createBlob(st, transaction_->Handle(), &id, 0, nullptr);
        try {
          for (size_t off = 0; off < data.size(); off += kSegment) {
            unsigned n = static_cast<unsigned>(std::min<size_t>(kSegment, data.size() - off));
            blob->putSegment(st, n, data.data() + off);
          }
          blob->close(st);
        } catch (...) {
          blob->release();
          throw;
        }
        f.type = SQL_BLOB;
        f.sub_type = in_meta_->getSubType(st, i);
        f.length = sizeof(ISC_QUAD);
        f.bytes = Image(id);
      } else if (target == SQL_BOOLEAN) {
        f.type = SQL_BOOLEAN;
        f.length = 1;
        f.bytes = std::string(1, v.AsBoolean() ? '\1' : '\0');
      } else if (v.Type() == varBoolean) {
        // Booleans are stored as SMALLINT 1/0.
        f.type = SQL_SHORT;
        f.length = 2;
        f.bytes = Image<int16_t>(v.AsBoolean() ? 1 : 0);
      } else if (IsIntegerVariant(v.Type())) {
        f.type = SQL_INT64;
        f.length = 8;
        f.bytes = Image<int64_t>(v.AsInt64());
      } else if (v.Type() == varDate &&
                 (target == SQL_TIMESTAMP || target == SQL_TYPE_DATE || target == SQL_TYPE_TIME)) {
        FbTimestamp ts = DateTimeToFb(v.AsDouble());
        f.type = SQL_TIMESTAMP;
        f.length = 8;
        f.bytes = Image(ISC_TIMESTAMP{ts.date, ts.time});
      } else if (v.IsNumeric()) {
        double d = v.AsDouble();
        if (!std::isfinite(d)) throw EFbError("Parameter " + label + ": value is not a finite number");
        f.type = SQL_DOUBLE;
        f.length = 8;
        f.bytes = Image(d);
      } else if (v.IsString()) {
        std::string s = v.AsString();
        if (s.size() > kMaxVarying)
          throw EFbError("Parameter " + label + ": text of " + std::to_string(s.size()) + " bytes is too long");
        f.type = SQL_VARYING;
        f.length = static_cast<unsigned>(std::max<size_t>(s.size(), 1));
        f.charset = (target == SQL_TEXT || target == SQL_VARYING) ? in_meta_->getCharSet(st, i) : 0;
        f.bytes = Image<uint16_t>(static_cast<uint16_t>(s.size())) + s;
      } else {
        throw EFbError("Parameter " + label + ": cannot pass a value of type " + Variant::TypeName(v.Type()));
      }
    }
    Firebird::IMetadataBuilder* b = fb::Master()->getMetadataBuilder(st, count);
    try {
      for (unsigned i = 0; i < count; ++i) {
        const InField& f = fields[i];
        b->setType(st, i, f.type | 1u);
        b->setSubType(st, i, f.sub_type);
        b->setLength(st, i, f.length);
        b->setScale(st, i, f.scale);
        b->setCharSet(st, i, f.charset);
      }
      *meta = b->getMetadata(st);
    } catch (...) {
      b->release();
      throw;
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

void FbQuery::ExecQuery() {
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

void FbQuery::Next() {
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

bool FbQuery::IsSelect() const { return statement_ && has_cursor_; }

void FbQuery::Close() { ReleaseCursor(); }

void FbQuery::CheckPrepared() const {
  if (!statement_) throw Exception("Query not prepared: " + sql_);
}

int FbQuery::FieldCount() const {
  CheckPrepared();
  return static_cast<int>(field_names_.size());
}

std::string FbQuery::FieldName(int index) const {
  CheckPrepared();
  if (index < 0 || index >= static_cast<int>(field_names_.size()))
    throw Exception("Field index " + std::to_string(index) + " out of range");
  return field_names_[index];
}

int FbQuery::FieldIndex(const std::string& name) const {
  for (size_t i = 0; i < field_names_.size(); ++i)
    if (strcasecmp(field_names_[i].c_str(), name.c_str()) == 0) return static_cast<int>(i);
  return -1;
}

void FbQuery::CheckRow(int index) const {
  CheckPrepared();
  if (!has_row_) throw Exception("No current row: " + sql_);
  if (index < 0 || index >= static_cast<int>(field_names_.size()))
    throw Exception("Field index " + std::to_string(index) + " out of range");
}

bool FbQuery::FieldIsNull(int index) const {
  CheckRow(index);
  return Call([&](Firebird::ThrowStatusWrapper* st) {
    return Read<int16_t>(row_.data() + out_meta_->getNullOffset(st, index)) != 0;
  });
}

Variant FbQuery::FieldByName(const std::string& name) const {
  int i = FieldIndex(name);
  if (i < 0) throw Exception("Field \"" + name + "\" not found");
  return Field(i);
}

Variant FbQuery::Field(int index) const {
  CheckRow(index);
  unsigned type = 0, length = 0, offset = 0;
  int scale = 0;
  Call([&](Firebird::ThrowStatusWrapper* st) {
    type = out_meta_->getType(st, index) & ~1u;
    length = out_meta_->getLength(st, index);
    scale = out_meta_->getScale(st, index);
    offset = out_meta_->getOffset(st, index);
  });
  if (FieldIsNull(index)) return Variant::Null();
  const unsigned char* p = row_.data() + offset;
  auto scaled = [scale](int64_t v) { return static_cast<double>(v) * std::pow(10.0, scale); };
  switch (type) {
    case SQL_SHORT:
      return scale ? Variant(scaled(Read<int16_t>(p))) : Variant::Smallint(Read<int16_t>(p));
    case SQL_LONG:
      return scale ? Variant(scaled(Read<int32_t>(p))) : Variant(Read<int32_t>(p));
    case SQL_INT64:
      return scale ? Variant(scaled(Read<int64_t>(p))) : Variant(Read<int64_t>(p));
    case SQL_FLOAT:
      return Variant::Single(Read<float>(p));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return Variant(Read<double>(p));
    case SQL_TIMESTAMP: {
      auto ts = Read<ISC_TIMESTAMP>(p);
      return Variant::Date(FbToDateTime({ts.timestamp_date, ts.timestamp_time}));
    }
    case SQL_TYPE_DATE:
      return Variant::Date(FbToDateTime({Read<ISC_DATE>(p), 0}));
    case SQL_TYPE_TIME:
      return Variant::Date(FbToDateTime({kFbDateOffset, Read<ISC_TIME>(p)}));
    case SQL_BOOLEAN:
      return Variant(*p != 0);
    case SQL_TEXT: {
      std::string s(reinterpret_cast<const char*>(p), length);
      size_t e = s.find_last_not_of(' ');
      s.resize(e == std::string::npos ? 0 : e + 1);
      return Variant(std::move(s));
    }
    case SQL_VARYING: {
      uint16_t n = Read<uint16_t>(p);
      return Variant(std::string(reinterpret_cast<const char*>(p + 2), std::min<unsigned>(n, length)));
    }
    case SQL_BLOB: {
      if (!transaction_ || !transaction_->Active())
        throw Exception("Blob field \"" + field_names_[index] + "\" read after its transaction ended");
      ISC_QUAD id = Read<ISC_QUAD>(p);
      std::string data;
      try {
        Call([&](Firebird::ThrowStatusWrapper* st) {
          Firebird::IBlob* blob = db_.Handle()->openBlob(st, transaction_->Handle(), &id, 0, nullptr);
          try {
            std::vector<char> buf(kSegment);  // segment lengths are 16-bit
            for (;;) {
              unsigned got = 0;
              int r = blob->getSegment(st, static_cast<unsigned>(buf.size()), buf.data(), &got);
              if (r == Firebird::IStatus::RESULT_NO_DATA) break;
              data.append(buf.data(), got);
            }
            blob->close(st);
          } catch (...) {
            blob->release();
            throw;
          }
        });
      } catch (const EFbError& e) {
        Raise(e);
      }
      return Variant(std::move(data));
    }
    case SQL_NULL:
      return Variant::Null();
    default:
      throw Exception("Field \"" + field_names_[index] + "\" has a type the layer cannot read (" +
                      std::to_string(type) + ")");
  }
}

}  // namespace plat
