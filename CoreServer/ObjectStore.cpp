#include "ObjectStore.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "Hex.h"
#include "ScopeGuard.h"

namespace {

const std::string kStateMagic = "ZelCoreStandIn objects 1";

// key=value tokens; a value may be "quoted" to hold blanks.
std::map<std::string, std::string> ParseTokens(const std::string& line, size_t from) {
  std::map<std::string, std::string> out;
  size_t i = from;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t eq = line.find('=', i);
    if (eq == std::string::npos) throw std::runtime_error("expected key=value");
    std::string key = line.substr(i, eq - i);
    i = eq + 1;
    std::string value;
    if (i < line.size() && line[i] == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) throw std::runtime_error("unterminated quote");
      value = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      size_t end = line.find_first_of(" \t", i);
      if (end == std::string::npos) end = line.size();
      value = line.substr(i, end - i);
      i = end;
    }
    out[key] = value;
  }
  return out;
}

int32_t ToInt(const std::string& s, long lo, long hi, const char* what) {
  size_t used = 0;
  long v = 0;
  try {
    v = std::stol(s, &used, 10);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != s.size() || s.empty() || v < lo || v > hi) throw std::runtime_error(std::string("bad ") + what);
  return static_cast<int32_t>(v);
}

std::vector<uint8_t> Bytes(const TBufferProtocol& b) {
  return std::vector<uint8_t>(b.Memory(), b.Memory() + b.GetSize());
}

}  // namespace

void ObjectStore::LoadFixture(const std::string& path) {
  std::ifstream f(path);
  if (!f) throw std::runtime_error("Cannot open object fixture " + path);
  std::stringstream ss;
  ss << f.rdbuf();
  LoadFixtureText(ss.str());
}

void ObjectStore::LoadFixtureText(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    try {
      if (line.compare(start, 7, "object ") != 0) throw std::runtime_error("expected 'object'");
      auto t = ParseTokens(line, start + 7);
      StoredObject o;
      o.id = ToInt(t["id"], INT32_MIN, INT32_MAX, "id");
      o.owner = static_cast<uint8_t>(ToInt(t["owner"], 0, 255, "owner"));
      o.type = t["type"];
      o.name = t["name"];
      if (o.type.empty()) throw std::runtime_error("missing type");
      TBufferProtocol head(64);
      head.WriteString(o.name);
      head.WriteString(o.type);
      head.WriteByte(o.owner);
      head.WriteBoolean(t.count("enabled") ? t["enabled"] != "0" : true);
      head.WriteBoolean(false);
      head.WriteVariant(Variant());
      head.WriteByte(1);
      head.WriteByte(4);
      head.WriteString(t.count("caption") ? t["caption"] : o.type);
      o.head = Bytes(head);
      if (t.count("custom")) {
        o.custom = FromHex(t["custom"]);
      } else if (o.type == "Service") {
        TBufferProtocol custom(64);
        custom.WriteWord(0);
        custom.WriteWord(0);
        custom.WriteDateTime(0);
        custom.WriteString("");
        custom.WriteDateTime(0);
        custom.WriteInteger(0);
        o.custom = Bytes(custom);
      }
      if (t.count("status")) o.status = FromHex(t["status"]);
      std::lock_guard<std::mutex> lock(mu_);
      objects_[o.id] = std::move(o);
    } catch (const std::exception& e) {
      throw std::runtime_error("Object fixture line " + std::to_string(number) + ": " + e.what());
    }
  }
}

void ObjectStore::WriteRecord(const StoredObject& o, TBufferProtocol& out) {
  out.WriteInteger(o.id);
  int32_t at = out.Position();
  out.WriteInteger(0);
  out.WriteData(static_cast<int32_t>(o.head.size()), o.head.data());
  out.WriteInteger(static_cast<int32_t>(o.custom.size()));
  out.WriteData(static_cast<int32_t>(o.custom.size()), o.custom.data());
  out.WriteInteger(static_cast<int32_t>(o.status.size()));
  out.WriteData(static_cast<int32_t>(o.status.size()), o.status.data());
  out.WriteIntegerAt(out.Position() - at - 4, at);
}

StoredObject ObjectStore::ReadRecord(TBufferProtocol& in) {
  StoredObject o;
  o.id = in.ReadInteger();
  int32_t length = in.ReadInteger();
  in.CheckReadLength(length);
  int32_t end = in.Position() + length;
  int32_t head_start = in.Position();
  o.name = in.ReadString();
  o.type = in.ReadString();
  o.owner = in.ReadByte();
  in.ReadBoolean();
  in.ReadBoolean();
  in.ReadVariant();
  in.ReadByte();
  in.ReadByte();
  in.ReadString();
  o.head.assign(in.Memory() + head_start, in.Memory() + in.Position());
  for (std::vector<uint8_t>* section : {&o.custom, &o.status}) {
    int32_t n = in.ReadInteger();
    in.CheckReadLength(n);
    section->resize(static_cast<size_t>(n));
    in.ReadData(n, section->data());
  }
  if (in.Position() > end) throw std::runtime_error("Object record longer than its length field");
  in.SetPosition(end);  // later versions may add fields
  return o;
}

void ObjectStore::WriteMultiStream(TBufferProtocol& out) {
  std::lock_guard<std::mutex> lock(mu_);
  out.WriteInteger(static_cast<int32_t>(objects_.size()));
  for (const auto& [id, o] : objects_) {
    out.WriteByte(4);
    WriteRecord(o, out);
  }
}

void ObjectStore::ApplyAction(TBufferProtocol& in) {
  std::lock_guard<std::mutex> lock(mu_);
  ApplyLocked(in);
  SaveLocked();
}

void ObjectStore::ApplyLocked(TBufferProtocol& in) {
  uint8_t action = in.ReadByte();
  if (action == 1 || action == 4) {
    StoredObject o = ReadRecord(in);
    deleted_.erase(o.id);
    objects_[o.id] = std::move(o);
  } else if (action == 6) {
    int32_t id = in.ReadInteger();
    objects_.erase(id);
    deleted_.insert(id);
  } else {
    throw std::runtime_error("Unknown object action " + std::to_string(action));
  }
}

template <class F>
void ObjectStore::SavedAfter(F apply) {
  // What was applied before a malformed entry stays, and is kept.
  {
    plat::OnFailure undo("Undoing ObjectStore::SavedAfter", [&] { SaveLocked(); });
    apply();
  }
  SaveLocked();
}

void ObjectStore::ApplyMultiStream(TBufferProtocol& in) {
  int32_t n = in.ReadInteger();
  if (n < 0) throw std::runtime_error("Negative object count");
  std::lock_guard<std::mutex> lock(mu_);
  SavedAfter([&] {
    for (int32_t i = 0; i < n; ++i) ApplyLocked(in);
  });
}

void ObjectStore::ApplyActions(TBufferProtocol& in) {
  std::lock_guard<std::mutex> lock(mu_);
  SavedAfter([&] {
    while (in.Remaining() > 0) ApplyLocked(in);
  });
}

void ObjectStore::ApplyStatuses(TBufferProtocol& in) {
  std::lock_guard<std::mutex> lock(mu_);
  SavedAfter([&] {
    while (in.Remaining() > 0) {
      int32_t id = in.ReadInteger();
      int32_t n = in.ReadInteger();
      in.CheckReadLength(n);
      std::vector<uint8_t> status(static_cast<size_t>(n));
      in.ReadData(n, status.data());
      SetStatusLocked(id, std::move(status));
    }
  });
}

void ObjectStore::KeepIn(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  std::ifstream f(path, std::ios::binary);
  if (f) {
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) throw std::runtime_error("Cannot read the object state " + path);
    try {
      TBufferProtocol in(static_cast<int32_t>(bytes.size()) + 1);
      in.WriteData(static_cast<int32_t>(bytes.size()), bytes.data());
      in.SetPosition(0);
      if (in.ReadString() != kStateMagic) throw std::runtime_error("not an object state file");
      std::map<int32_t, StoredObject> saved;
      for (int32_t n = in.ReadInteger(); n > 0; --n) {
        StoredObject o = ReadRecord(in);
        saved[o.id] = std::move(o);
      }
      std::set<int32_t> deleted;
      for (int32_t n = in.ReadInteger(); n > 0; --n) deleted.insert(in.ReadInteger());
      for (int32_t id : deleted) objects_.erase(id);
      for (auto& [id, o] : saved) objects_[id] = std::move(o);
      deleted_ = std::move(deleted);
    } catch (const std::exception& e) {
      throw std::runtime_error("Damaged object state " + path + ": " + e.what());
    }
  }
  state_path_ = path;
}

void ObjectStore::SaveLocked() {
  if (state_path_.empty()) return;
  TBufferProtocol out(4096);
  out.WriteString(kStateMagic);
  out.WriteInteger(static_cast<int32_t>(objects_.size()));
  for (const auto& [id, o] : objects_) WriteRecord(o, out);
  out.WriteInteger(static_cast<int32_t>(deleted_.size()));
  for (int32_t id : deleted_) out.WriteInteger(id);
  // A crash mid-write leaves the old state: the new one is renamed over it.
  std::string tmp = state_path_ + ".new";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(out.Memory()), out.GetSize());
    f.close();
    if (!f) throw std::runtime_error("Cannot write the object state " + tmp);
  }
  std::error_code ec;
  std::filesystem::rename(tmp, state_path_, ec);
  if (ec) throw std::runtime_error("Cannot replace the object state " + state_path_ + ": " + ec.message());
}

bool ObjectStore::SetStatus(int32_t id, const std::vector<uint8_t>& status) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!SetStatusLocked(id, status)) return false;
  SaveLocked();
  return true;
}

bool ObjectStore::SetStatusLocked(int32_t id, std::vector<uint8_t> status) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return false;
  it->second.status = std::move(status);
  return true;
}

bool ObjectStore::Find(int32_t id, StoredObject& out) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = objects_.find(id);
  if (it == objects_.end()) return false;
  out = it->second;
  return true;
}

size_t ObjectStore::Count() {
  std::lock_guard<std::mutex> lock(mu_);
  return objects_.size();
}
