#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace quellin::core {

struct WindowEntry {
  std::string label;
  std::string url;  // relative to the app scheme's root, e.g. "web/viewer.html"
  std::string title;
  int width = 0;
  int height = 0;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
  bool drag_drop = true;
};

// One CSP directive and its sources, in configuration order.
using CspDirective = std::pair<std::string, std::vector<std::string>>;

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-DNS application id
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

// Checks what the application is built from: a valid application id, only
// permissions the bridge knows, well-formed window entries. The build runs it
// on host/quellin.json, so a configuration that fails never becomes an
// executable; start-up runs it again on the compiled configuration.
Status validate_config(const AppConfig& config);

// Whether `id` is valid as a GApplication id: D-Bus well-known bus name rules
// (at most 255 characters; two or more non-empty elements separated by ".";
// elements of ASCII letters, digits, "_" and "-", not starting with a digit).
bool is_valid_application_id(std::string_view id);

}  // namespace quellin::core
