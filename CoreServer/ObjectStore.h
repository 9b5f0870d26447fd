#pragma once
// The stand-in core server's object list: every object of the installation
// as its record (identity fields, custom section, status section), loaded
// from a fixture file and changed by the services' object streams; with a
// state file, kept across restarts as a site's core keeps it. Thread-safe.

#include <cstdint>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

#include "BufferProtocol.h"

struct StoredObject {
  int32_t id = 0;
  uint8_t owner = 0;
  std::string name;
  std::string type;
  std::vector<uint8_t> head;    // the record's fields from Name to Caption, as sent
  std::vector<uint8_t> custom;  // custom section
  std::vector<uint8_t> status;  // status section
};

class ObjectStore {
 public:
  // Reads a fixture: one object per line,
  //   object id=8 owner=8 type=Service name="Panic alarm" [caption=...] [custom=HEX] [status=HEX]
  // blank lines and lines starting with '#' are skipped. A Service without
  // custom=... gets an empty service section (version 0.0, no config block).
  // Throws std::runtime_error naming the line on a malformed one.
  void LoadFixture(const std::string& path);
  void LoadFixtureText(const std::string& text);

  // Keeps the list in Path across restarts: the objects as the services
  // left them and the IDs they deleted. Reads Path when it exists (after the
  // fixture: a saved object replaces the fixture's, a deleted one goes, a
  // fixture object the file does not know stays); from then on every change
  // rewrites it (a temporary file renamed into place). Throws
  // std::runtime_error when Path cannot be read or is damaged.
  void KeepIn(const std::string& path);

  // The multi stream of every object (action "added" for each).
  void WriteMultiStream(TBufferProtocol& out);
  // Applies one action entry (1 changed, 4 added, 6 deleted) at the buffer's
  // position. Throws EBufferError / std::runtime_error on a malformed entry;
  // std::runtime_error when the state file cannot be written.
  void ApplyAction(TBufferProtocol& in);
  // Integer n, then n action entries.
  void ApplyMultiStream(TBufferProtocol& in);
  // Action entries up to the buffer's end (a "SysObjectConfig" event).
  void ApplyActions(TBufferProtocol& in);
  // Replaces the status section of an object; false when it is unknown.
  bool SetStatus(int32_t id, const std::vector<uint8_t>& status);
  // Entries of Int32 ID, Int32 n and n status bytes up to the buffer's end
  // (a "SysObjectStatus" event); unknown IDs are skipped.
  // The batch calls above write the state file once: what was applied before
  // a malformed entry stays, and is kept, and the error passes on.
  void ApplyStatuses(TBufferProtocol& in);

  bool Find(int32_t id, StoredObject& out);
  // The record as it goes on the wire.
  static void WriteRecord(const StoredObject& o, TBufferProtocol& out);
  // Reads one record at the buffer's position.
  static StoredObject ReadRecord(TBufferProtocol& in);
  size_t Count();

 private:
  // Applies one entry; REQUIRES: mu_ held.
  void ApplyLocked(TBufferProtocol& in);
  // Rewrites the state file, when there is one; REQUIRES: mu_ held.
  void SaveLocked();
  // Replaces the object's status section; false when it is unknown.
  // REQUIRES: mu_ held.
  bool SetStatusLocked(int32_t id, std::vector<uint8_t> status);
  // Runs Apply, then rewrites the state file once, also when Apply raises.
  // REQUIRES: mu_ held.
  template <class F>
  void SavedAfter(F apply);

  std::mutex mu_;
  std::map<int32_t, StoredObject> objects_;  // guarded by mu_
  std::set<int32_t> deleted_;                // guarded by mu_: IDs the services deleted
  std::string state_path_;                   // guarded by mu_; empty: nothing kept
};
