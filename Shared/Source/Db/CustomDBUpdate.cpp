#include "CustomDBUpdate.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "FbValue.h"
#include "FillPlaces.h"

const char* const TCustomDBUpdate::kVersion = "1.3.0";

namespace {

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  size_t start = 0;
  for (;;) {
    size_t e = text.find("\r\n", start);
    if (e == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, e - start));
    start = e + 2;
  }
}

void WriteVersion(TBufferProtocol& s, const TVersion& v) {
  s.WriteString(v.Text);
  s.WriteInteger(v.Number);
  s.WriteDouble(v.Date);
}

TVersion ReadVersion(TBufferProtocol& s, TVersionKind kind) {
  TVersion v;
  v.Text = s.ReadString();
  v.Number = s.ReadInteger();
  v.Date = s.ReadDouble();
  v.Kind = kind;
  return v;
}

// "YYYY-MM-DD" or "DD.MM.YYYY", the forms the older layout was written in.
bool ParseDate(const std::string& text, double* out) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3 &&
      std::sscanf(text.c_str(), "%2d.%2d.%4d%c", &d, &m, &y, &tail) != 3)
    return false;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > 31) return false;
  // Days from 1899-12-30 by the civil-from-days inverse.
  int64_t yy = y - (m <= 2);
  int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
  int64_t yoe = yy - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days_since_1970 = era * 146097 + doe - 719468;
  *out = static_cast<double>(days_since_1970 + 25569);
  return true;
}

}  // namespace

std::string TErrorInfo::FullMessage() const {
  std::string fmt = Owner ? Owner->Translation.ErrFullMessage : TTranslation().ErrFullMessage;
  const char* sep = "\r\n\r\n";
  return FillPlaces(fmt, {VersionToText(FromVersion), VersionToText(ToVersion), std::to_string(Line), sep, SQL, sep,
                          ErrorMessage, sep});
}

TCustomDBUpdate::TCustomDBUpdate() {
  SetTerminator(";");
  OnStatementFailed = [this](const std::string& message, TExceptionResolution& resolution, int line,
                             const std::string& sql) {
    TVersion from, to;
    if (applying_ >= 0 && applying_ < static_cast<int>(UpdateScripts.size())) {
      from = UpdateScripts[applying_].FromVersion;
      to = UpdateScripts[applying_].ToVersion;
    }
    std::unique_ptr<TErrorInfo> info = CreateErrorInfo(message, from, line, sql, to);
    DoScriptError(*info, resolution);
  };
  OnStatementDone = [this](TFIBParseKind, int line, const std::string&) {
    if (!OnScriptProgress) return;
    int total = 0;
    if (applying_ >= 0 && applying_ < static_cast<int>(UpdateScripts.size()))
      total = static_cast<int>(UpdateScripts[applying_].Lines.size());
    OnScriptProgress(line, total);
  };
}

int TCustomDBUpdate::CheckDBVersion() {
  GetCurrentVersion();
  return CompareVersions(last_known_, current_);
}

int TCustomDBUpdate::CompareVersions(const TVersion& a, const TVersion& b) const { return ::CompareVersions(a, b); }

void TCustomDBUpdate::WriteScripts(TBufferProtocol& stream) const {
  stream.WriteInteger(-1);
  stream.WriteInteger(static_cast<int32_t>(UpdateScripts.size()));
  for (const TUpdateScript& s : UpdateScripts) {
    WriteVersion(stream, s.FromVersion);
    WriteVersion(stream, s.ToVersion);
    std::string text = JoinLines(s.Lines);
    stream.WriteInteger(static_cast<int32_t>(text.size()));
    if (!text.empty()) stream.WriteBuf(text.data(), static_cast<int32_t>(text.size()));
  }
}

TVersion TCustomDBUpdate::FromText(const std::string& text) const {
  TVersion v;
  v.Kind = Kind();
  v.Text = text;
  switch (Kind()) {
    case vkDate:
      if (!ParseDate(text, &v.Date)) throw EBufferError("Error converting \"" + text + "\" to date");
      break;
    case vkNumber: {
      char* end = nullptr;
      long n = std::strtol(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0') throw EBufferError("Error converting \"" + text + "\" to number");
      v.Number = static_cast<int32_t>(n);
      break;
    }
    case vkText:
      break;
  }
  return v;
}

void TCustomDBUpdate::ReadScripts(TBufferProtocol& stream) {
  const int32_t start = stream.Position();
  std::vector<TUpdateScript> scripts;
  int32_t first = stream.ReadInteger();
  bool old_layout = first >= 0;
  try {
    int32_t count = old_layout ? first : stream.ReadInteger();
    // Each script needs at least its two versions and a length.
    if (count < 0 || static_cast<int64_t>(count) * 12 > stream.Remaining())
      throw EBufferError("Invalid script count " + std::to_string(count));
    for (int32_t i = 0; i < count; ++i) {
      TUpdateScript s;
      if (old_layout) {
        s.FromVersion = FromText(stream.ReadString());
        s.ToVersion = FromText(stream.ReadString());
      } else {
        s.FromVersion = ReadVersion(stream, Kind());
        s.ToVersion = ReadVersion(stream, Kind());
      }
      int32_t length = stream.ReadInteger();
      stream.CheckReadLength(length);
      std::string text(static_cast<size_t>(length), '\0');
      stream.ReadBuf(text.data(), length);
      s.Lines = SplitLines(text);
      scripts.push_back(std::move(s));
    }
  } catch (const EBufferError& e) {
    stream.SetPosition(start);
    if (old_layout && OnMessage)
      OnMessage(std::string("Stream is in old format. Converting to new format failed: ") + e.what(), "DBUpdate", true);
    throw;
  }
  UpdateScripts = std::move(scripts);
  if (old_layout && OnMessage) OnMessage("Stream was in old format but was upgraded successfully!", "DBUpdate", false);
}
