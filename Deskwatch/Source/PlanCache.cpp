#include "PlanCache.h"

#include <QStandardPaths>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "AtomicFile.h"
#include "DeskwatchPaths.h"

namespace {

std::optional<std::string> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return s.str();
}

}  // namespace

std::string TPlanCache::DefaultPath() {
  std::string base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation).toStdString();
  return base + "/Deskwatch/bg_cache";
}

std::string TPlanCache::OwnerOf(const std::string& server, const std::string& station) {
  return "server=" + server + "\nstation=" + station + "\n";
}

bool TPlanCache::Exists() const { return access(path_.c_str(), F_OK) == 0; }

bool TPlanCache::BelongsTo(const std::string& owner) const {
  if (!Exists()) return false;
  std::optional<std::string> stored = Slurp(path_ + ".owner");
  return stored && *stored == owner;
}

std::optional<std::string> TPlanCache::Read() const { return Slurp(path_); }

void TPlanCache::Write(const std::string& bytes, const std::string& owner) {
  plat::MakeFolders(FolderOf(path_));
  // The old owner goes first: a cache whose owner file is missing is
  // dropped at the next check, never shown.
  unlink((path_ + ".owner").c_str());
  plat::WriteFileAtomic(path_, bytes, 0600);
  plat::WriteFileAtomic(path_ + ".owner", owner, 0600);
}

void TPlanCache::Drop() {
  unlink(path_.c_str());
  unlink((path_ + ".owner").c_str());
}
