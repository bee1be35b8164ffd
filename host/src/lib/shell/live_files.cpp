/*
 * Folder monitors report events to a watch book, one timer wakes at the book's next deadline, and
 * each file that has settled is compared with what the page last read before a file-changed event
 * goes out. All of this state sits in one LiveFiles per Host, made on first use; the timer and the
 * monitor callbacks hold plain pointers to it. The same object keeps the explicitly chosen files,
 * and both watch_open_files and choose_files publish the resulting grants to the file server's
 * scope. The recent-documents functions keep no state here and read the desktop's list afresh on
 * each call.
 */
#include "shell/live_files.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "base/gobject_ptr.h"
#include "core/atomic_write.h"
#include "core/file_identity.h"
#include "core/file_scope.h"
#include "core/file_watch.h"
#include "core/navigation.h"
#include "shell/events.h"

namespace quellin::shell {

namespace {

// Events closer together than this come as one from GIO; the quiet period of
// the book does the real grouping.
constexpr int kMonitorRateLimitMs = 50;
constexpr const char* kPdfType = "application/pdf";

// One monitor serves all followed files in a folder; users counts those files. The monitor is null
// when GIO could not start one.
struct Folder {
  GObjectPtr<GFileMonitor> monitor;
  int users = 0;
};

struct FolderContext;

}  // namespace

struct LiveFiles {
  Host* host = nullptr;
  core::FileWatchBook book;
  std::map<std::string, Folder> folders;
  guint timer = 0;
  core::ChosenFiles chosen;
};

namespace {

// The object must stay at one address, because the timer and each FolderContext point at it.
// Creating it through make_shared also stores its deleter, so Host can be destroyed where
// LiveFiles is only declared.
LiveFiles& live(Host& host) {
  if (!host.live_files) {
    host.live_files = std::make_shared<LiveFiles>();
    host.live_files->host = &host;
  }
  return *host.live_files;
}

// Monotonic time, so that setting the system clock neither delays nor hastens a deadline.
int64_t now_ms() { return g_get_monotonic_time() / 1000; }

// Works on the text alone and follows no links: for a tab opened through a link, the link's own
// folder is the one monitored.
std::string folder_of(const std::string& path) {
  GUniquePtr<char> dir(g_path_get_dirname(path.c_str()));
  return dir.get();
}

// Resolves links and dot segments. realpath needs the file to exist, so a missing or unreachable
// path gives an empty string.
std::string canonical(const std::string& path) {
  std::unique_ptr<char, decltype(&free)> resolved(realpath(path.c_str(), nullptr), &free);
  return resolved ? resolved.get() : "";
}

void schedule(LiveFiles& files);

// Whether the file at `path` is still the one the page last read there (or
// our own save last wrote).
bool as_last_read(const Host& host, const std::string& path) {
  // Either value may be absent, when the file is gone or the page never read it; the answer is
  // then false.
  const auto now = core::identity_of_path(path);
  const auto read = host.known_files.find(core::canonical_file_path(path));
  return now && read && *now == *read;
}

gboolean on_settle_timer(gpointer data) {
  auto& files = *static_cast<LiveFiles*>(data);
  // This source is already ending, so its id is cleared first; otherwise schedule() below would
  // remove it and might start a new timer that the return value does not cover.
  files.timer = 0;
  for (const auto& settled : files.book.take_settled(now_ms())) {
    const bool exists = g_file_test(settled.path.c_str(), G_FILE_TEST_IS_REGULAR);
    const core::FileNews news =
        files.book.news(settled, exists, as_last_read(*files.host, settled.path));
    if (news == core::FileNews::None) continue;
    emit_event(
        *files.host, core::kFileChangedEvent,
        {{"path", settled.path}, {"state", news == core::FileNews::Gone ? "gone" : "changed"}});
  }
  schedule(files);
  return G_SOURCE_REMOVE;
}

// Replaces any running timer with one for the book's next deadline, or leaves none when nothing is
// waiting. With a deadline of 1200 and a clock at 950 the timer runs 251 ms; a deadline already
// past gives 1 ms. The extra millisecond puts the wake-up after the deadline, not right on it.
void schedule(LiveFiles& files) {
  if (files.timer) {
    g_source_remove(files.timer);
    files.timer = 0;
  }
  const auto deadline = files.book.next_deadline();
  if (!deadline) return;
  const int64_t wait = std::max<int64_t>(0, *deadline - now_ms());
  files.timer = g_timeout_add(static_cast<guint>(wait) + 1, on_settle_timer, &files);
}

core::FolderEventKind event_kind(GFileMonitorEvent event) {
  switch (event) {
    case G_FILE_MONITOR_EVENT_DELETED:
      return core::FolderEventKind::Deleted;
    case G_FILE_MONITOR_EVENT_CREATED:
      return core::FolderEventKind::Created;
    case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
      return core::FolderEventKind::Attribute;
    case G_FILE_MONITOR_EVENT_MOVED_IN:
      return core::FolderEventKind::MovedIn;
    case G_FILE_MONITOR_EVENT_MOVED_OUT:
      return core::FolderEventKind::MovedOut;
    case G_FILE_MONITOR_EVENT_RENAMED:
      return core::FolderEventKind::Renamed;
    default:
      return core::FolderEventKind::Changed;
  }
}

struct FolderContext {
  LiveFiles* files;
  std::string folder;
};

// The monitor reports everything in the folder, so only base names are taken and core decides
// which paths an event touches. The second file is present for events such as a rename, which
// concerns two names.
void on_folder_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event,
                       gpointer data) {
  auto& context = *static_cast<FolderContext*>(data);
  GUniquePtr<char> name(file ? g_file_get_basename(file) : nullptr);
  GUniquePtr<char> other_name(other ? g_file_get_basename(other) : nullptr);
  if (!name) return;
  const auto touches =
      core::folder_event_touches(event_kind(event), context.folder, name.get(),
                                 other_name ? other_name.get() : "", core::kSavingSuffix);
  const int64_t now = now_ms();
  for (const auto& touch : touches) context.files->book.touch(touch, now);
  schedule(*context.files);
}

void add_folder_user(LiveFiles& files, const std::string& folder) {
  auto& entry = files.folders[folder];
  // The count rises even if the monitor then fails to start, so that each later drop_folder_user
  // still has its matching add.
  if (entry.users++ > 0) return;
  auto dir = GObjectPtr<GFile>::adopt(g_file_new_for_path(folder.c_str()));
  GError* raw = nullptr;
  GFileMonitor* monitor =
      g_file_monitor_directory(dir.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &raw);
  GErrorPtr error(raw);
  if (!monitor) return;  // a folder that cannot be followed is simply not followed
  g_file_monitor_set_rate_limit(monitor, kMonitorRateLimitMs);
  // The context belongs to the signal connection and is deleted with it, at the latest when the
  // monitor is finalized.
  g_signal_connect_data(
      monitor, "changed", G_CALLBACK(on_folder_changed), new FolderContext{&files, folder},
      [](gpointer data, GClosure*) { delete static_cast<FolderContext*>(data); }, GConnectFlags(0));
  entry.monitor = GObjectPtr<GFileMonitor>::adopt(monitor);
}

void drop_folder_user(LiveFiles& files, const std::string& folder) {
  auto it = files.folders.find(folder);
  // With two users the first drop leaves one and returns; the second reaches zero, cancels the
  // monitor and erases the entry.
  if (it == files.folders.end() || --it->second.users > 0) return;
  if (it->second.monitor) g_file_monitor_cancel(it->second.monitor.get());
  files.folders.erase(it);
}

// Only a file the page may read goes on the list: a tab whose file was
// refused opened nothing.
void add_to_recent(Host& host, const std::string& path) {
  const std::string resolved = canonical(path);
  if (resolved.empty() || !g_file_test(resolved.c_str(), G_FILE_TEST_IS_REGULAR) ||
      !host.file_server.scope.allows(resolved)) {
    return;
  }
  GUniquePtr<char> uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  if (!uri) return;
  // The desktop replaces %u with the document's URI when it launches the entry.
  std::string exec = std::string(g_get_prgname() ? g_get_prgname() : "quellin-pdf") + " %u";
  GtkRecentData data{};
  data.mime_type = const_cast<char*>(kPdfType);
  data.app_name = const_cast<char*>(g_get_application_name());
  data.app_exec = exec.data();
  gtk_recent_manager_add_full(gtk_recent_manager_get_default(), uri.get(), &data);
}

void publish_grants(Host& host) { host.file_server.scope.granted = live(host).chosen.granted(); }

}  // namespace

// The book follows paths as the page spells them, while grants are matched on resolved paths,
// hence the two collections. Relative paths are skipped: monitors and file URIs need absolute
// ones.
void watch_open_files(Host& host, const std::vector<std::string>& paths) {
  LiveFiles& files = live(host);
  std::vector<std::string> absolute;
  std::set<std::string> open;
  for (const auto& path : paths) {
    if (!g_path_is_absolute(path.c_str())) continue;
    absolute.push_back(path);
    if (auto resolved = canonical(path); !resolved.empty()) open.insert(resolved);
  }
  const auto change = files.book.set_paths(absolute);
  files.chosen.tabs_open(open);
  // Comes before the loop below, because add_to_recent asks the scope whether the file is allowed.
  publish_grants(host);
  // Additions go before removals, so a folder that loses one file and gains another keeps its
  // monitor running instead of stopping and restarting it.
  for (const auto& path : change.added) {
    add_folder_user(files, folder_of(path));
    add_to_recent(host, path);
  }
  for (const auto& path : change.removed) drop_folder_user(files, folder_of(path));
  schedule(files);
}

void choose_files(Host& host, const std::vector<std::string>& paths) {
  LiveFiles& files = live(host);
  for (const auto& path : paths) files.chosen.choose(canonical(path));
  publish_grants(host);
}

std::vector<core::RecentFile> recent_files(size_t limit) {
  std::vector<std::pair<time_t, core::RecentFile>> found;
  GList* items = gtk_recent_manager_get_items(gtk_recent_manager_get_default());
  const char* app = g_get_application_name();
  for (GList* l = items; l; l = l->next) {
    auto* info = static_cast<GtkRecentInfo*>(l->data);
    // The file chooser puts what it saves on the list under our name too;
    // only documents count.
    if (!app || !gtk_recent_info_has_application(info, app) ||
        g_strcmp0(gtk_recent_info_get_mime_type(info), kPdfType) != 0) {
      continue;
    }
    // Gives null for a URI that is not a local file, and the entry is skipped.
    GUniquePtr<char> path(g_filename_from_uri(gtk_recent_info_get_uri(info), nullptr, nullptr));
    if (!path || !g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) continue;
    GUniquePtr<char> folder(g_path_get_dirname(path.get()));
    GUniquePtr<char> name(g_path_get_basename(path.get()));
    found.push_back({gtk_recent_info_get_modified(info), {path.get(), name.get(), folder.get()}});
  }
  g_list_free_full(items, reinterpret_cast<GDestroyNotify>(gtk_recent_info_unref));
  // Newest first; entries with equal times keep the order the manager gave them.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<core::RecentFile> list;
  for (auto& entry : found) {
    if (list.size() == limit) break;
    list.push_back(std::move(entry.second));
  }
  return list;
}

// Searches the whole list without a limit and compares paths as plain text, so another spelling of
// the same file does not match and grants nothing.
bool choose_recent_file(Host& host, const std::string& path) {
  for (const auto& file : recent_files(SIZE_MAX)) {
    if (file.path == path) {
      choose_files(host, {path});
      return true;
    }
  }
  return false;
}

// Gathers the facts and leaves the wording to core. The checks follow links, so a link to a
// missing file counts as not existing and has an empty resolved path.
std::string explain_refusal(const std::string& path) {
  const std::string resolved = canonical(path);
  const bool exists = g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
  const bool regular = g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR);
  const bool readable = access(path.c_str(), R_OK) == 0;
  return core::refusal_reason(path, resolved, exists, regular, readable);
}

}  // namespace quellin::shell
