#include "core/pending_files.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace quellin::core {

PendingFiles::PendingFiles(std::vector<std::string> initial) : paths_(std::move(initial)) {}

void PendingFiles::append(const std::vector<std::string>& paths) {
  // The whole list goes in under one lock, so a drain on another thread sees
  // either none or all of one delivery, in order.
  std::lock_guard<std::mutex> lock(mutex_);
  paths_.insert(paths_.end(), paths.begin(), paths.end());
}

std::vector<std::string> PendingFiles::take_all() {
  std::vector<std::string> taken;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken.swap(paths_);
  }
  return taken;
}

std::vector<std::string> PendingFiles::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_;
}

bool PendingFiles::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return paths_.empty();
}

std::string launch_files_script(const std::vector<std::string>& paths) {
  std::string list;
  try {
    // ASCII only: every other character, line and paragraph separators
    // included, is written as an escape, so the list is a plain JS literal.
    list = nlohmann::json(paths).dump(-1, ' ', true);
  } catch (const nlohmann::json::exception&) {
    return {};
  }
  return "Object.defineProperty(window, '__quellinLaunchFiles', { value: Object.freeze(" + list +
         ") });";
}

}  // namespace quellin::core
