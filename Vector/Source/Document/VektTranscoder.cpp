#include "VektTranscoder.h"

#include <string>

#include "VektBinaryData.h"
#include "VektErrors.h"
#include "VektFiler.h"
#include "VektUtils.h"

namespace {

// The closing character of a multi-line value opened by Line, or 0.
char OpensMultiLine(const std::string& line) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return 0;
  std::string_view value = Trim(std::string_view(line).substr(eq + 1));
  if (value.empty()) return 0;
  if (value.front() == '(' && value.back() != ')') return ')';
  if (value.front() == '{' && value.back() != '}') return '}';
  return 0;
}

}  // namespace

void CopyVektDocument(TVektFiler& in, TVektFiler& out) {
  std::string line;
  bool more = in.ReadLine(line);
  if (more && line == "vektbinary") more = in.ReadLine(line);
  if (!more || !(StrBeginsWith(line, "document") || StrBeginsWith(line, "clipboard")))
    throw EReadError("Data format error");
  auto write = [&](int depth, const std::string& text) {
    out.WriteLine(out.Binary() ? text : std::string(static_cast<size_t>(depth) * 2, ' ') + text);
  };
  write(0, line);
  int depth = 1;
  // The reader counts the open blocks as the loaders do; clipboard blocks
  // are pasted into a scheme and count as deep as they will stand there.
  in.EnterBlock();
  if (StrBeginsWith(line, "clipboard")) in.EnterBlock();
  char closing = 0;  // inside a multi-line value: the character that ends it
  for (;;) {
    more = in.ReadLine(line);
    if (!more) {
      // A last "end" without its line break still closes the document.
      if (depth == 1 && closing == 0 && !line.empty() && StrBeginsWith(line, "end")) {
        write(0, line);
        break;
      }
      throw EReadError("The document ends before its last \"end\"");
    }
    if (closing) {
      write(depth + 1, line);
      std::string_view trimmed = TrimRight(line);
      if (!trimmed.empty() && trimmed.back() == closing) closing = 0;
    } else if (StrBeginsWith(line, "end")) {
      in.LeaveBlock();
      write(--depth, line);
      if (depth == 0) break;
    } else if (StrBeginsWith(line, "object") || StrBeginsWith(line, "property") || StrBeginsWith(line, "library")) {
      in.EnterBlock();
      write(depth++, line);
    } else {
      write(depth, line);
      closing = OpensMultiLine(line);
    }
  }
  // Nothing may follow but the end of the binary data.
  if (in.Binary()) {
    std::string rest;
    if (in.ReadLine(rest)) throw EReadError("Data after the end of the document");
  }
  std::string rest;
  while (in.ReadLine(rest) || !rest.empty())
    if (!rest.empty()) throw EReadError("Data after the end of the document");
  if (out.Binary()) out.SetBinary(false);
}

void CopyVektRecords(TVektBinaryData& in, TVektBinaryData& out) {
  while (in.NextRecord()) {
    uint16_t cmd = in.Command();
    if (cmd == vrcEndOfData) break;
    if (cmd >= vrcFirstIgnored) continue;
    if (cmd == vrcValue) {
      TVektValue value;
      if (in.ReadValue(value) >= 0) out.WriteValue(in.Key(0), value);
      continue;
    }
    if (cmd != vrcTrim) out.WriteRecord(cmd, in.KeyCount(), in.Key(0), in.Key(1));
  }
  out.Finish();
}
