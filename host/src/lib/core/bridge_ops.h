#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/commands.h"
#include "core/config.h"
#include "core/page_size.h"

namespace quellin::core {

// The bridge's standard operations (dialogs, window title and closing, the URL
// opener, the paper to print on), reached by the page as the commands "bridge/<name>". The table in
// bridge_ops.cpp names each operation, the permission it needs and its
// handler; a handler reads the page's arguments and asks the window system for
// what it needs through BridgeHost, which the shell implements with GTK and
// unit tests with a recorder.

enum class MessageKind { Info, Warning, Error };

struct FileFilter {
  std::string name;
  std::vector<std::string> patterns;  // shell globs, e.g. "*.[pP][dD][fF]"
};

struct FileDialogRequest {
  enum class Mode { Open, OpenFolder, Save };
  Mode mode = Mode::Open;
  std::string title;
  bool multiple = false;
  std::vector<FileFilter> filters;
  std::string folder;  // the folder to show first; empty: the dialog's choice
  std::string name;    // Save: the file name to propose
};

struct MessageRequest {
  std::string text;
  std::string title;
  MessageKind kind = MessageKind::Info;
};

// A question before a step that drops or replaces work: its default, for
// Return and Escape alike, is the cancel button.
struct ConfirmRequest {
  std::string text;
  std::string title;
  MessageKind kind = MessageKind::Info;
  std::string ok_label;
  std::string cancel_label;
};

// A document of this app on the desktop's recently-used list.
struct RecentFile {
  std::string path;
  std::string name;    // as the desktop shows it
  std::string folder;  // the folder that holds it
};

using OpCallback = std::function<void(CommandResult)>;

// What the operations need from the window system. Each method with a
// callback calls it exactly once, possibly later (dialogs answer when
// dismissed).
class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  virtual void set_title(const std::string& title) = 0;
  // While listening, a close request of the window goes to the page instead
  // of closing it.
  virtual void listen_close(bool listening) = 0;
  // Closes the window as its close button would, without asking the page.
  virtual void close_window() = 0;
  virtual void destroy_window() = 0;
  // The chosen paths, or nullopt when the dialog was cancelled.
  virtual void file_dialog(const FileDialogRequest& request,
                           std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
  virtual void message_dialog(const MessageRequest& request, std::function<void()> done) = 0;
  virtual void confirm_dialog(const ConfirmRequest& request, std::function<void(bool ok)> done) = 0;
  // Hands a URL the opener allows to the system's handler; `done` gets an
  // empty string or the failure's description.
  virtual void launch_url(const std::string& url, std::function<void(std::string error)> done) = 0;
  // The page size of the print about to start, for the print dialog's paper;
  // nullopt forgets it, and the dialog keeps its own paper.
  virtual void set_print_page_size(const std::optional<PageSize>& size) = 0;
  // The files of the open tabs: they are followed on disk, and files the
  // user chose stay readable while their tab is open.
  virtual void watch_files(const std::vector<std::string>& paths) { (void)paths; }
  // This app's documents on the desktop's recently-used list that still
  // exist, most recent first, at most `limit`.
  virtual std::vector<RecentFile> recent_files(size_t limit) {
    (void)limit;
    return {};
  }
  // The user picked `path` from the recent list: true when it is on the list
  // (and so counts as chosen), false otherwise.
  virtual bool choose_recent(const std::string& path) {
    (void)path;
    return false;
  }
  // Why the file scheme refuses `path`, as a sentence for the user.
  virtual std::string refusal_reason(const std::string& path) {
    (void)path;
    return {};
  }
};

struct BridgeOp {
  std::string_view name;
  std::string_view permission;  // empty: always granted
  void (*run)(BridgeHost& host, const AppConfig& config, const nlohmann::json& args,
              OpCallback done);
};

// Every operation, in table order.
std::span<const BridgeOp> bridge_ops();

const BridgeOp* find_bridge_op(std::string_view op);

// Runs `op` with `args` (a JSON object) when it is known and `config`
// permits it; `done` is called exactly once.
void run_bridge_op(BridgeHost& host, const AppConfig& config, std::string_view op,
                   const nlohmann::json& args, OpCallback done);

// The permission an operation needs (empty when always granted), or nullopt
// for an unknown operation.
std::optional<std::string_view> permission_for_bridge_op(std::string_view op);

bool is_known_bridge_op(std::string_view op);

// Whether the page may run `op` under `config`'s permission set.
bool bridge_op_permitted(const AppConfig& config, std::string_view op);

// The permission names this host understands; a configuration naming any
// other fails validate_config, and so the build.
bool is_known_permission(std::string_view permission);

// The author name of new comments: the full name when the system has one
// (GLib says "Unknown" when it has not), else the login name; both may come
// in any encoding and are made valid UTF-8.
std::string comment_author(const char* real_name, const char* login_name);

// Schemes the URL opener hands to the system: http, https, mailto, tel.
bool opener_allows(std::string_view url);

// The shell glob matching a file name extension in any letter case:
// "pdf" -> "*.[pP][dD][fF]"; "*" matches every file.
std::string extension_pattern(std::string_view extension);

// Where a Save dialog starts for the page's `defaultPath`: an existing folder
// is shown as it is; otherwise the path's last component is the proposed name
// and, for an absolute path whose parent folder exists, that folder is shown.
struct SaveStart {
  std::string folder;
  std::string name;
};
SaveStart save_dialog_start(const std::string& default_path,
                            const std::function<bool(const std::string&)>& is_folder);

}  // namespace quellin::core
