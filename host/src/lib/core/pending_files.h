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
  // What take_all() would return now, left in place.
  std::vector<std::string> snapshot() const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
};

// A page script that lists `paths` as `window.__quellinLaunchFiles`, so that
// a window's first load opens the files it was launched with without asking
// for them first; empty when a path is not valid UTF-8 (the page then asks).
std::string launch_files_script(const std::vector<std::string>& paths);

}  // namespace quellin::core
