#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace quellin::core {

// What tells one state of a file on disk from another without reading it:
// the device and inode (another program that saves by renaming a new file
// over the old one makes a new inode), the size and the modification time.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t mtime_ns = 0;  // nanoseconds since the epoch

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_of(const struct stat& st);

// The identity of the file open as `fd`, or nullopt when it cannot be told.
std::optional<FileIdentity> identity_of_descriptor(int fd);

// The identity of the file `path` names, following links; nullopt when there
// is none (or it cannot be told).
std::optional<FileIdentity> identity_of_path(const std::string& path);

// The canonical form of a file's path, for keys: the path with every link and
// "." or ".." resolved; for a file that does not exist (yet), its resolved
// folder and its name. Empty when not even the folder can be resolved.
std::string canonical_file_path(const std::string& path);

// The identity each file had when the page last read it, or when the host
// last wrote it for the page, by canonical path. Readers and writers on any
// thread share one instance.
class KnownFiles {
 public:
  void remember(const std::string& canonical_path, const FileIdentity& identity);
  std::optional<FileIdentity> find(const std::string& canonical_path) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, FileIdentity> files_;
};

}  // namespace quellin::core
