#include "DbProtocol.h"

#include <algorithm>
#include <cctype>

namespace {

void WriteRow(plat::FbQuery& query, TBufferProtocol& buffer) {
  for (int i = 0; i < query.FieldCount(); ++i) buffer.WriteVariant(query.Field(i));
}

bool MentionsReturning(const std::string& sql) {
  std::string upper(sql);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return upper.find("RETURNING") != std::string::npos;
}

}  // namespace

void QueryToProtocol(plat::FbQuery& query, TBufferProtocol& buffer) {
  const int32_t p = buffer.Position();
  buffer.WriteInteger(0);
  buffer.WriteInteger(query.FieldCount());
  int32_t rows = 0;
  if (!query.IsSelect() && query.HasCurrentRow() && MentionsReturning(query.SQL())) {
    WriteRow(query, buffer);
    ++rows;
  }
  while (!query.Eof()) {
    WriteRow(query, buffer);
    ++rows;
    query.Next();
  }
  buffer.WriteIntegerAt(rows, p);
}

void ProtocolToBlob(TBufferProtocol& buffer, plat::FbQuery& query, const std::string& param) {
  std::string bytes;
  if (buffer.GetSize() > 0) bytes.assign(reinterpret_cast<const char*>(buffer.Memory()), static_cast<size_t>(buffer.GetSize()));
  query.SetParam(param, Variant(std::move(bytes)));
  buffer.SetPosition(buffer.GetSize());
}

void BlobToProtocol(TBufferProtocol& buffer, const Variant& blob) {
  if (!blob.IsClear()) {
    if (!blob.IsString()) throw Exception("BlobToProtocol: the value is not a blob");
    std::string bytes = blob.AsString();
    buffer.WriteBuf(bytes.data(), static_cast<int32_t>(bytes.size()));
  }
  buffer.SetPosition(0);
}
