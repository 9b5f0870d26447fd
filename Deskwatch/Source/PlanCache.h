#pragma once
// The monitor's cache of the last plan container received ("bg_cache" in the
// user's cache folder), kept exactly as received. The cache belongs to one
// server and one station: an owner file beside it names them, so a plan of
// another server or department with the same drawing version is never shown.
// Both files are written atomically. Main thread only.

#include <optional>
#include <string>

class TPlanCache {
 public:
  // Path: the cache file; the owner file is Path + ".owner".
  explicit TPlanCache(std::string path) : path_(std::move(path)) {}

  // $XDG_CACHE_HOME/Deskwatch/bg_cache.
  static std::string DefaultPath();
  // The owner text of a server address and station identifier.
  static std::string OwnerOf(const std::string& server, const std::string& station);

  const std::string& Path() const { return path_; }
  bool Exists() const;
  // True when the cache file exists and was written for Owner.
  bool BelongsTo(const std::string& owner) const;
  // The cached bytes; nullopt when there is no file or it cannot be read.
  std::optional<std::string> Read() const;
  // Replaces the cache with Bytes for Owner (folder made 0700, files 0600).
  // Throws RegistryError when it cannot be written.
  void Write(const std::string& bytes, const std::string& owner);
  // Removes both files (missing ones are fine).
  void Drop();

 private:
  std::string path_;
};
