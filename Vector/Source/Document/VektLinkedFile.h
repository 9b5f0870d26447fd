#pragma once
// Files that documents name by a link name (pictures and brush bitmaps kept
// beside the program). A link name comes from a document, so it may only
// reach a regular file below the link folder.

#include <cstdint>
#include <string>

// The folder link names are relative to; the program's folder unless set.
void SetVektLinkFolder(const std::string& folder);
std::string VektLinkFolder();

inline constexpr int64_t kMaxLinkedFileSize = 64 << 20;

// The bytes of the file Name names. Raises EReadError saying why for an
// empty or absolute name, a ".." step, a path that leaves the folder through
// a link, anything but a regular file, or a file above kMaxLinkedFileSize.
std::string ReadLinkedFile(const std::string& name);
