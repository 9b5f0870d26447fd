#pragma once
// Stream helpers of the document form tests.

#include <QBuffer>
#include <string>
#include <vector>

#include "VektFiler.h"
#include "VektTranscoder.h"

inline QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string Str(const QByteArray& b) { return std::string(b.constData(), static_cast<size_t>(b.size())); }

// Copies the document In into a new stream in the text or binary form.
inline std::string CopyDocument(const std::string& in, bool binary) {
  QByteArray src = Bytes(in), dst;
  QBuffer from(&src), to(&dst);
  from.open(QIODevice::ReadOnly);
  to.open(QIODevice::WriteOnly);
  TVektFiler reader(&from), writer(&to);
  writer.SetBinary(binary);
  CopyVektDocument(reader, writer);
  return Str(dst);
}

// Every line of In until the filer reports the end of the data; a last line
// without its line break is marked "<no break>". LastOk: the final result.
inline std::vector<std::string> ReadLines(const std::string& in, bool* lastOk = nullptr) {
  QByteArray src = Bytes(in);
  QBuffer from(&src);
  from.open(QIODevice::ReadOnly);
  TVektFiler filer(&from);
  std::vector<std::string> lines;
  std::string line;
  bool ok;
  while ((ok = filer.ReadLine(line))) lines.push_back(line);
  if (!line.empty()) lines.push_back("<no break>" + line);
  if (lastOk) *lastOk = ok;
  return lines;
}
