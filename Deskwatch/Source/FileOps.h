#pragma once
// File and process helpers of the installer and the updater. Failures that
// the caller must report throw Exception with the system's reason and the path.
// Whole files are written with plat::WriteFileAtomic (AtomicFile.h).

#include <sys/types.h>

#include <cstdint>
#include <string>

// Up to 6 attempts, 500 ms apart: an attempt succeeds when the file does not
// exist or is deleted. Answers whether it succeeded.
bool DeleteFileWithRetry(const std::string& path);

bool FileExists(const std::string& path);

// Whether A and B name the same file (device and inode, links followed).
// False when either cannot be read.
bool SameFile(const std::string& a, const std::string& b);

// Creates the folder (and missing parents) with mode 0700. A folder that is
// there already must belong to the user; group and other write is taken away
// from it, so nothing started from it can be changed by others.
void MakePrivateFolder(const std::string& path);

// The whole file, at most max_bytes (more is an error).
std::string ReadWholeFile(const std::string& path, uint64_t max_bytes);

// Whether process Pid still runs (a zombie does not).
bool ProcessAlive(pid_t pid);
