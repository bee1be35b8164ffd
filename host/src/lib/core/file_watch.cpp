/*
 * Turns folder events into at most one piece of news per file and burst. Paths from
 * folder_event_touches go to touch, which sets a deadline; take_settled hands over the paths that
 * are due, and news weighs each against what was last told. All state sits in files_, without a
 * lock, and the caller supplies the time, so touch and take_settled need the same clock.
 */
#include "core/file_watch.h"

#include <algorithm>

namespace quellin::core {

namespace {

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // The root folder already ends in a slash; a second one would give a key that matches no watched
  // path.
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

std::vector<Touch> folder_event_touches(FolderEventKind kind, std::string_view folder,
                                        std::string_view name, std::string_view other_name,
                                        std::string_view saving_suffix) {
  std::vector<Touch> touches;
  if (name.empty()) return touches;
  switch (kind) {
    case FolderEventKind::Attribute:
      // A change of permissions or times leaves the content as it was.
      return touches;
    case FolderEventKind::Renamed: {
      touches.push_back({join(folder, name), false});
      if (!other_name.empty()) {
        // With suffix ".tmp", "a.pdf.tmp" renamed to "a.pdf" is own: 9 = 5 + 4 and both pieces
        // match. The length test comes first because the last substr throws when its start lies
        // past the end of name.
        const bool own = name.size() == other_name.size() + saving_suffix.size() &&
                         name.substr(0, other_name.size()) == other_name &&
                         name.substr(other_name.size()) == saving_suffix;
        touches.push_back({join(folder, other_name), own});
      }
      return touches;
    }
    default:
      touches.push_back({join(folder, name), false});
      return touches;
  }
}

FileWatchBook::SetChange FileWatchBook::set_paths(const std::vector<std::string>& paths) {
  SetChange change;
  std::map<std::string, WatchedFile> next;
  for (const auto& path : paths) {
    if (next.count(path)) continue;
    auto it = files_.find(path);
    if (it != files_.end()) {
      // Copying the entry keeps a running deadline, so changing the set loses no event of a file
      // that stays.
      next.emplace(path, it->second);
    } else {
      next.emplace(path, WatchedFile{});
      change.added.push_back(path);
    }
  }
  for (const auto& [path, file] : files_) {
    if (!next.count(path)) change.removed.push_back(path);
  }
  files_ = std::move(next);
  return change;
}

void FileWatchBook::touch(const Touch& touch, int64_t now_ms) {
  auto it = files_.find(touch.path);
  if (it == files_.end()) return;
  WatchedFile& file = it->second;
  // A new burst starts clean; within one, a single foreign touch marks it to the end, whatever own
  // touches follow.
  if (!file.pending) file.foreign = false;
  file.pending = true;
  file.foreign = file.foreign || !touch.own;
  // With 300 ms, touches at 0 and 200 settle at 500, not 300.
  file.deadline = now_ms + quiet_ms_;
}

std::vector<FileWatchBook::Settled> FileWatchBook::take_settled(int64_t now_ms) {
  std::vector<Settled> settled;
  for (auto& [path, file] : files_) {
    if (file.pending && file.deadline <= now_ms) {
      file.pending = false;
      settled.push_back({path, file.foreign});
    }
  }
  return settled;
}

std::optional<int64_t> FileWatchBook::next_deadline() const {
  std::optional<int64_t> next;
  for (const auto& [path, file] : files_) {
    if (file.pending && (!next || file.deadline < *next)) next = file.deadline;
  }
  return next;
}

FileNews FileWatchBook::news(const Settled& settled, bool exists, bool as_last_read) {
  auto it = files_.find(settled.path);
  if (it == files_.end()) return FileNews::None;
  WatchedFile& file = it->second;
  if (!exists) {
    if (!file.present) return FileNews::None;
    file.present = false;
    return FileNews::Gone;
  }
  const bool was_gone = !file.present;
  // Recorded even when None is returned below, so a later deletion is still reported as Gone.
  file.present = true;
  // A file that comes back is news even when it is the one the page read.
  if (as_last_read && !was_gone) return FileNews::None;
  // Our own save has just written the file, and the page reads it back by
  // itself; a file that came back through our save needs no news either.
  return settled.foreign ? FileNews::Changed : FileNews::None;
}

}  // namespace quellin::core
