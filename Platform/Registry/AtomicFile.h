#pragma once
// Whole-file writes that readers never see half done: settings files, and the
// desktop monitor's installed program and desktop entries.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace plat {

// Creates Dir and its missing parents, each with mode 0700. Throws
// RegistryError for a part that is not a folder or cannot be created.
void MakeFolders(const std::string& dir);

// Writes Bytes to a temporary file in Path's folder (which must exist),
// syncs it, gives it Mode and renames it over Path, so readers see the old or
// the new file, never a part. Throws RegistryError with the system's reason;
// Path is unchanged then.
void WriteFileAtomic(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace plat
