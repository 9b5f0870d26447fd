/*
 * Reads the bytes of a file that a document names, relative to the link folder, which is the set
 * folder, the application's folder, or "." when no application object exists. The name is first
 * checked as text: backslashes become slashes, and absolute names and ".." steps are rejected.
 * Both paths are then resolved, and the result must lie below the folder. The file is opened,
 * checked as a regular file within the size limit, and read whole.
 */
#include "VektLinkedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <climits>
#include <cstdlib>

#include "ScopeGuard.h"
#include "VektErrors.h"

namespace {

std::string& Folder() {
  static std::string folder;
  return folder;
}

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

void SetVektLinkFolder(const std::string& folder) { Folder() = folder; }

std::string VektLinkFolder() {
  if (!Folder().empty()) return Folder();
  return QCoreApplication::instance() ? QCoreApplication::applicationDirPath().toStdString() : std::string(".");
}

std::string ReadLinkedFile(const std::string& name) {
  // fail always throws, so its return type is never used and every failed check ends the read with
  // EReadError.
  auto fail = [&](const std::string& why) -> std::string { throw EReadError("Linked file \"" + name + "\": " + why); };
  if (name.empty()) fail("no name");
  // Documents were written with either separator.
  std::string rel = name;
  for (char& c : rel)
    if (c == '\\') c = '/';
  // A drive form such as "C:pic.png" counts as absolute because its second character is ':'.
  if (rel.front() == '/' || (rel.size() > 1 && rel[1] == ':')) fail("absolute paths are not allowed");
  size_t start = 0;
  // Each segment between slashes is compared whole with "..": "a/../b" fails, but "a/..b" passes;
  // start reaching size()+1 ends the loop after the last segment.
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    if (rel.compare(start, end - start, "..") == 0) fail("\"..\" is not allowed");
    start = end + 1;
  }
  std::string folder = RealPath(VektLinkFolder());
  std::string path = RealPath(VektLinkFolder() + "/" + rel);
  if (folder.empty() || path.empty()) fail("file not found");
  // Comparing with folder + "/" keeps a sibling such as "/opt/appx" from matching "/opt/app";
  // realpath has already followed links, so a link leading out is caught here.
  if (path.compare(0, folder.size() + 1, folder + "/") != 0) fail("outside the program's folder");
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail("cannot be opened");
  struct stat st {};
  std::string data;
  {
    plat::OnFailure undo("Closing the file after a failed ReadLinkedFile", [&] { close(fd); });
    // fstat on the open descriptor checks the same file that is then read, not the path again.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail("not a regular file");
    if (st.st_size > kMaxLinkedFileSize) fail("larger than " + std::to_string(kMaxLinkedFileSize) + " bytes");
    data.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < data.size()) {
      ssize_t n = read(fd, data.data() + got, data.size() - got);
      // Zero bytes before the size from fstat is reached also counts as a read error.
      if (n <= 0) fail("read error");
      got += static_cast<size_t>(n);
    }
  }
  close(fd);
  return data;
}
