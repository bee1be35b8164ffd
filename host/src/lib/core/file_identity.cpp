/*
 * Reads a file's identity from its stat data, builds the canonical paths that serve as keys, and
 * keeps the last identity stored under each key. KnownFiles does not resolve paths itself, so
 * callers must pass both remember and find the result of canonical_file_path.
 */
#include "core/file_identity.h"

#include <limits.h>
#include <stdlib.h>

#include <memory>

namespace quellin::core {

FileIdentity identity_of(const struct stat& st) {
  FileIdentity id;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.inode = static_cast<uint64_t>(st.st_ino);
  id.size = static_cast<int64_t>(st.st_size);
  // The seconds are widened before the multiplication so that it is done in 64 bits.
  id.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

std::optional<FileIdentity> identity_of_descriptor(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return std::nullopt;
  return identity_of(st);
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

namespace {

std::string real_path(const std::string& path) {
  // Given a null buffer, realpath allocates the result with malloc, hence the deleter free.
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string();
}

}  // namespace

std::string canonical_file_path(const std::string& path) {
  if (path.empty()) return {};
  if (std::string whole = real_path(path); !whole.empty()) return whole;
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  // A bare "new.pdf" resolves against the working folder, and "/new.pdf" needs "/" spelled out
  // because the text before its slash is empty.
  const std::string folder = real_path(slash == std::string::npos ? "."
                                       : slash == 0               ? "/"
                                                                  : path.substr(0, slash));
  if (folder.empty()) return {};
  return folder == "/" ? "/" + name : folder + "/" + name;
}

void KnownFiles::remember(const std::string& canonical_path, const FileIdentity& identity) {
  // An empty path means that resolution failed; storing it would make unrelated files share one
  // entry.
  if (canonical_path.empty()) return;
  std::lock_guard lock(mutex_);
  files_[canonical_path] = identity;
}

std::optional<FileIdentity> KnownFiles::find(const std::string& canonical_path) const {
  std::lock_guard lock(mutex_);
  const auto it = files_.find(canonical_path);
  if (it == files_.end()) return std::nullopt;
  return it->second;
}

}  // namespace quellin::core
