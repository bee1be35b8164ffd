#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace quellin::core {

// The ordered list of received paths. The mutex is held only to append or to
// move everything out; callers emit events after these return.
class PendingFiles {
 public:
  PendingFiles() = default;
  explicit PendingFiles(std::vector<std::string> initial);
  PendingFiles(const PendingFiles&) = delete;
  PendingFiles& operator=(const PendingFiles&) = delete;

  void append(const std::vector<std::string>& paths);
  std::vector<std::string> take_all();
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

}  // namespace quellin::core
