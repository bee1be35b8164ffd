#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quellin::core {

struct WindowEntry {
  std::string label;
  std::string url;  // relative to the app scheme's root, e.g. "web/viewer.html"
  std::string title;
  int width = 0;
  int height = 0;
  bool create = false;  // created automatically at start
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop = true;
  bool zoom_hotkeys = false;
};

// One CSP directive and its sources, in configuration order.
using CspDirective = std::pair<std::string, std::vector<std::string>>;

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;   // reverse-DNS application id
  std::string content_dir;  // relative to the configuration file
  std::vector<WindowEntry> windows;
  std::vector<CspDirective> csp;
  std::vector<std::string> file_scope_allow;
  std::vector<std::string> file_scope_deny;
  // Bridge operations the page may use beyond the always-granted core set.
  std::vector<std::string> permissions;
};

// The configuration compiled into this executable (generated from
// host/quellin.json at build time).
const AppConfig& generated_config();

}  // namespace quellin::core
