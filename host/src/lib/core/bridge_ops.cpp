/*
 * Carries out the named operations that a page asks of its native window, such as dialogs, opening
 * links and recent files. run_bridge_op looks the name up in the kOps table, checks the row's
 * permission against the configuration and calls the row's handler. A handler reads its JSON
 * arguments, calls the BridgeHost and answers through the OpCallback; the dialog and link handlers
 * pass that callback on to the host, while the others answer before they return. The lookup and
 * permission queries read the same table, so a new operation needs just a handler and a row. The
 * remaining functions are host-free helpers for URLs, file patterns, names and save paths.
 */
#include "core/bridge_ops.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "core/utf8.h"

namespace quellin::core {

namespace {

using nlohmann::json;

// The fallback stands in for a missing key or a value of another type, but not for an empty
// string: a title of "" stays "". If args is not an object, find() returns end() and the fallback
// applies too.
std::string string_arg(const json& args, const char* key, const std::string& fallback = "") {
  auto it = args.find(key);
  return (it != args.end() && it->is_string()) ? it->get<std::string>() : fallback;
}

// Only a JSON true counts; a missing key, the string "true" or the number 1 all read as false.
bool bool_arg(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// Unknown kinds become Info rather than an error, so a mistyped kind still shows its message.
MessageKind message_kind(const std::string& kind) {
  if (kind == "warning") return MessageKind::Warning;
  if (kind == "error") return MessageKind::Error;
  return MessageKind::Info;
}

// Follows symbolic links, so a link to a folder counts as one; a path that does not exist gives
// false.
bool is_folder(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR); }

// The page's `filters`: [{name, extensions: [...]}]; malformed entries are
// skipped.
std::vector<FileFilter> file_filters(const json& args) {
  std::vector<FileFilter> filters;
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return filters;
  for (const auto& entry : *it) {
    if (!entry.is_object()) continue;
    FileFilter filter{string_arg(entry, "name", "Files"), {}};
    auto exts = entry.find("extensions");
    if (exts != entry.end() && exts->is_array()) {
      for (const auto& ext : *exts) {
        if (ext.is_string()) filter.patterns.push_back(extension_pattern(ext.get<std::string>()));
      }
    }
    // Added even if no extension was usable, so a filter can reach the host with an empty pattern
    // list.
    filters.push_back(std::move(filter));
  }
  return filters;
}

// ---------------------------------------------------------------------------
// Handlers, one for each row of the table below.

void op_open_dialog(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  FileDialogRequest request;
  request.mode = bool_arg(args, "directory") ? FileDialogRequest::Mode::OpenFolder
                                             : FileDialogRequest::Mode::Open;
  request.title = string_arg(args, "title", "Open");
  request.multiple = bool_arg(args, "multiple");
  request.filters = file_filters(args);
  const std::string default_path = string_arg(args, "defaultPath");
  // Only an existing folder is taken as the starting place; a path to a file or to something
  // missing is dropped, and the request's folder stays unset.
  if (!default_path.empty() && is_folder(default_path)) request.folder = default_path;
  // Copied out because the callback may run after this function has returned, when request and
  // args can no longer be used.
  const bool multiple = request.multiple;
  host.file_dialog(request, [multiple, done = std::move(done)](auto paths) {
    // Cancelled: null. Otherwise the list, or its first path for a single
    // choice.
    if (!paths) {
      done(json(nullptr));
    } else if (multiple) {
      done(json(*paths));
    } else {
      done(paths->empty() ? json(nullptr) : json(paths->front()));
    }
  });
}

void op_save_dialog(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  FileDialogRequest request;
  request.mode = FileDialogRequest::Mode::Save;
  request.title = string_arg(args, "title", "Save");
  request.filters = file_filters(args);
  const std::string default_path = string_arg(args, "defaultPath");
  if (!default_path.empty()) {
    // Splits the suggestion into a starting folder and a proposed file name; is_folder here is the
    // disk check above.
    SaveStart start = save_dialog_start(default_path, is_folder);
    request.folder = std::move(start.folder);
    request.name = std::move(start.name);
  }
  // A cancelled dialog and an empty list both answer null, so the page has a single "no file
  // chosen" case.
  host.file_dialog(request, [done = std::move(done)](auto paths) {
    done(paths && !paths->empty() ? json(paths->front()) : json(nullptr));
  });
}

void op_message_dialog(BridgeHost& host, const AppConfig& config, const json& args,
                       OpCallback done) {
  host.message_dialog({string_arg(args, "text"), string_arg(args, "title", config.product_name),
                       message_kind(string_arg(args, "kind", "info"))},
                      [done = std::move(done)] { done(json(nullptr)); });
}

void op_confirm_dialog(BridgeHost& host, const AppConfig& config, const json& args,
                       OpCallback done) {
  host.confirm_dialog(
      {string_arg(args, "text"), string_arg(args, "title", config.product_name),
       message_kind(string_arg(args, "kind", "info")), string_arg(args, "okLabel", "Ok"),
       string_arg(args, "cancelLabel", "Cancel")},
      [done = std::move(done)](bool ok) { done(json(ok)); });
}

void op_open_url(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  const std::string url = string_arg(args, "url");
  // The permission only lets the page use the operation; this check decides which URLs may leave
  // through it, and must come before the launch.
  if (!opener_allows(url)) {
    done(CommandResult::error("Not allowed to open url " + url));
    return;
  }
  host.launch_url(url, [done = std::move(done)](const std::string& error) {
    // The host reports success as an empty error text.
    done(error.empty() ? CommandResult(json(nullptr)) : CommandResult::error(error));
  });
}

void op_set_title(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  host.set_title(string_arg(args, "title"));
  done(json(nullptr));
}

void op_close_window(BridgeHost& host, const AppConfig&, const json&, OpCallback done) {
  // The page's close handlers have run already. The answer goes out first:
  // once the window is gone, nobody would receive it.
  done(json(nullptr));
  host.close_window();
}

void op_destroy_window(BridgeHost& host, const AppConfig&, const json&, OpCallback done) {
  // Answered before the window goes, for the same reason as in op_close_window.
  done(json(nullptr));
  host.destroy_window();
}

void op_listen_close(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  host.listen_close(bool_arg(args, "listening"));
  done(json(nullptr));
}

// The page tells the CSS page rule of the print it is about to start, before
// the print dialog opens, so the dialog starts on paper of the document's size.
// A rule without a usable size clears the last one, so an earlier document's
// size never applies.
void op_print_page_size(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  const std::string rule = string_arg(args, "rule");
  const auto size = parse_page_size_rule(rule);
  host.set_print_page_size(size);
  if (!size) {
    done(CommandResult::error("no page size in " + rule));
    return;
  }
  done(json(nullptr));
}

// A missing or non-array value gives an empty list, and items that are not strings are skipped:
// ["/a", 3] gives just "/a".
std::vector<std::string> string_list_arg(const json& args, const char* key) {
  std::vector<std::string> list;
  auto it = args.find(key);
  if (it == args.end() || !it->is_array()) return list;
  for (const auto& item : *it) {
    if (item.is_string()) list.push_back(item.get<std::string>());
  }
  return list;
}

void op_watch_files(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  host.watch_files(string_list_arg(args, "paths"));
  done(json(nullptr));
}

// Passed to the host as the limit; op_recent_files does not shorten the list itself.
constexpr size_t kRecentLimit = 10;

void op_recent_files(BridgeHost& host, const AppConfig&, const json&, OpCallback done) {
  json list = json::array();
  for (const auto& file : host.recent_files(kRecentLimit)) {
    list.push_back({{"path", file.path}, {"name", file.name}, {"folder", file.folder}});
  }
  done(list);
}

void op_choose_recent(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  done(json(host.choose_recent(string_arg(args, "path"))));
}

void op_refusal_reason(BridgeHost& host, const AppConfig&, const json& args, OpCallback done) {
  done(json(host.refusal_reason(string_arg(args, "path"))));
}

// The name that new comments carry as their author: the user's full name as
// the system knows it, or the login name where the system has none.
void op_user_name(BridgeHost&, const AppConfig&, const json&, OpCallback done) {
  done(json(comment_author(g_get_real_name(), g_get_user_name())));
}

// Name, permission ("" = always granted), handler.
constexpr std::array kOps{
    BridgeOp{"open_dialog", "dialog:open", op_open_dialog},
    BridgeOp{"save_dialog", "dialog:save", op_save_dialog},
    BridgeOp{"message_dialog", "dialog:message", op_message_dialog},
    BridgeOp{"confirm_dialog", "dialog:confirm", op_confirm_dialog},
    BridgeOp{"open_url", "opener:open-url", op_open_url},
    BridgeOp{"set_title", "window:set-title", op_set_title},
    BridgeOp{"close_window", "window:close", op_close_window},
    BridgeOp{"destroy_window", "window:destroy", op_destroy_window},
    BridgeOp{"listen_close", "", op_listen_close},
    BridgeOp{"print_page_size", "", op_print_page_size},
    BridgeOp{"watch_files", "", op_watch_files},
    BridgeOp{"recent_files", "", op_recent_files},
    BridgeOp{"choose_recent", "", op_choose_recent},
    BridgeOp{"refusal_reason", "", op_refusal_reason},
    BridgeOp{"user_name", "", op_user_name},
};

}  // namespace

// The span views a constant table with static storage, so it and its rows stay valid for the whole
// run.
std::span<const BridgeOp> bridge_ops() { return kOps; }

// Either pointer may be null. A real name that is blank or "Unknown" after trimming gives way to
// the login name, and with neither the result comes from an empty string.
std::string comment_author(const char* real_name, const char* login_name) {
  // GLib answers "Unknown" when the password database has no full name.
  std::string real = real_name ? real_name : "";
  const auto first = real.find_first_not_of(" \t");
  const auto last = real.find_last_not_of(" \t");
  // Both searches give npos for a blank name, so testing one is enough. For "  ab " first is 2 and
  // last is 3, which keeps 2 characters.
  real = first == std::string::npos ? "" : real.substr(first, last - first + 1);
  if (!real.empty() && real != "Unknown") return utf8_lossy(real);
  return utf8_lossy(login_name ? login_name : "");
}

// The match is exact and case-sensitive. The pointer leads into the static table, so callers may
// keep it and must not free it.
const BridgeOp* find_bridge_op(std::string_view op) {
  for (const auto& entry : kOps) {
    if (entry.name == op) return &entry;
  }
  return nullptr;
}

// An unknown name is refused before the permission check, so the page can tell "not found" from
// "not allowed". Each refusal answers through done and returns; otherwise done moves to the
// handler, which then owes the answer.
void run_bridge_op(BridgeHost& host, const AppConfig& config, std::string_view op,
                   const nlohmann::json& args, OpCallback done) {
  const BridgeOp* entry = find_bridge_op(op);
  if (!entry) {
    done(CommandResult::error("command bridge/" + std::string(op) + " not found"));
    return;
  }
  if (!bridge_op_permitted(config, op)) {
    done(CommandResult::error(std::string(op) + " not allowed by the permission set"));
    return;
  }
  entry->run(host, config, args, std::move(done));
}

// Keeps two cases apart: nullopt means there is no such operation, an empty string means it needs
// no permission.
std::optional<std::string_view> permission_for_bridge_op(std::string_view op) {
  const BridgeOp* entry = find_bridge_op(op);
  if (!entry) return std::nullopt;
  return entry->permission;
}

bool is_known_bridge_op(std::string_view op) { return find_bridge_op(op) != nullptr; }

bool bridge_op_permitted(const AppConfig& config, std::string_view op) {
  const auto permission = permission_for_bridge_op(op);
  // Unknown operations are denied; without this test the dereference below would read an empty
  // optional.
  if (!permission) return false;
  if (permission->empty()) return true;
  return std::find(config.permissions.begin(), config.permissions.end(), *permission) !=
         config.permissions.end();
}

// The empty string is excluded because rows that need no permission carry it, and it would
// otherwise match them.
bool is_known_permission(std::string_view permission) {
  return !permission.empty() && std::any_of(kOps.begin(), kOps.end(), [&](const auto& entry) {
    return entry.permission == permission;
  });
}

bool opener_allows(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "mailto" || scheme == "tel") return colon + 1 < url.size();
  // Web URLs need an authority; "https:foo" is not something to hand on.
  if (scheme == "http" || scheme == "https") {
    return url.substr(colon + 1, 2) == "//" && url.size() > colon + 3;
  }
  // Every other scheme, "file" and "javascript" among them, is refused.
  return false;
}

// Builds a glob that ignores ASCII case by giving each letter both forms: "mp3" becomes
// "*.[mM][pP]3". A lone "*" stays the match-all pattern, but within a longer extension it is
// literal: "a*" becomes "*.[aA][*]".
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  // Goes byte by byte; the g_ascii functions leave non-ASCII bytes alone, so UTF-8 sequences pass
  // through whole.
  for (char c : extension) {
    const char lower = static_cast<char>(g_ascii_tolower(c));
    const char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower != upper) {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Glob characters of the extension itself match only themselves.
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// An existing folder sets only the folder. Otherwise the last component becomes the name, and its
// parent is used only if the path is absolute and the parent exists: "/docs/a.pdf" gives "/docs"
// and "a.pdf", while plain "a.pdf" gives just the name. The folder test is a parameter, so this
// function does not touch the disk itself.
SaveStart save_dialog_start(const std::string& default_path,
                            const std::function<bool(const std::string&)>& is_folder) {
  SaveStart start;
  if (default_path.empty()) return start;
  if (is_folder(default_path)) {
    start.folder = default_path;
    return start;
  }
  // GLib returns newly allocated strings here; the smart pointers release them with g_free, and
  // start keeps its own copies.
  std::unique_ptr<char, decltype(&g_free)> dir(g_path_get_dirname(default_path.c_str()), g_free);
  std::unique_ptr<char, decltype(&g_free)> base(g_path_get_basename(default_path.c_str()), g_free);
  if (g_path_is_absolute(default_path.c_str()) && is_folder(dir.get())) start.folder = dir.get();
  start.name = base.get();
  return start;
}

}  // namespace quellin::core
