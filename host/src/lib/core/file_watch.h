#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quellin::core {

// The rules for following the files of the open tabs on disk, apart from the
// folder monitors that feed them (shell/file_watch.cpp).
//
// A file is watched through its folder, so that a program which writes a new
// file and renames it over the old one is seen as well as one that rewrites
// it in place, truncates or deletes it. Every event that touches a watched
// file pushes its deadline back; once the file has been quiet for the quiet
// period, the file is examined once and the page is told what changed. The
// rename of our own save's temporary file over the target is our own doing
// and never reported.

// What a folder monitor saw, reduced to what the rules need.
enum class FolderEventKind {
  Changed,    // written, truncated or closed after writing
  Created,    // a new file under the name
  Deleted,    // the name was removed
  MovedIn,    // a file from another folder took the name
  MovedOut,   // the file went to another folder
  Renamed,    // renamed within the folder: `name` -> `other_name`
  Attribute,  // permissions, owner, times: the content is the same
};

struct Touch {
  std::string path;
  bool own = false;  // our own save renamed its temporary file over it
};

// The paths in `folder` that an event touches. A rename touches both names;
// the new name's touch is our own when the old name is that path followed by
// `saving_suffix`.
std::vector<Touch> folder_event_touches(FolderEventKind kind, std::string_view folder,
                                        std::string_view name, std::string_view other_name,
                                        std::string_view saving_suffix);

// What the page is told about a file once its events have settled.
enum class FileNews { None, Changed, Gone };

struct WatchedFile {
  bool present = true;  // as the page was last told
  bool pending = false;
  bool foreign = false;
  int64_t deadline = 0;
};

class FileWatchBook {
 public:
  explicit FileWatchBook(int64_t quiet_ms = 300) : quiet_ms_(quiet_ms) {}

  struct SetChange {
    std::vector<std::string> added;
    std::vector<std::string> removed;
  };
  // Makes `paths` the watched set (duplicates count once). A path that stays
  // keeps its state; a removed one forgets its pending events.
  SetChange set_paths(const std::vector<std::string>& paths);
  bool watches(const std::string& path) const { return files_.count(path) != 0; }
  const std::map<std::string, WatchedFile>& files() const { return files_; }

  // An event touched `path` at `now_ms`; ignored for a path not watched.
  void touch(const Touch& touch, int64_t now_ms);

  struct Settled {
    std::string path;
    bool foreign = false;  // at least one event was not our own save
  };
  // The paths that have been quiet for the quiet period at `now_ms`, in path
  // order; they are no longer pending afterwards.
  std::vector<Settled> take_settled(int64_t now_ms);
  // When the next pending path settles, or nullopt when none is pending.
  std::optional<int64_t> next_deadline() const;

  // What to tell the page about a settled path, given whether a regular file
  // is there now and whether it is still just as the page last read it (or
  // as our own save wrote it); remembers it, so each state is told once.
  //
  // A file the page has already read as it is now is no news: the events of
  // a write that ended just before the page opened the file can arrive after
  // the file is watched, and reloading for them would only interrupt the
  // user.
  FileNews news(const Settled& settled, bool exists, bool as_last_read = false);

 private:
  int64_t quiet_ms_;
  std::map<std::string, WatchedFile> files_;
};

}  // namespace quellin::core
