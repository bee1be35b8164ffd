// Turns the application configuration (JSON) into a C++ source that defines
// quellin::core::generated_config(). Runs at build time: a configuration that
// is not well-formed JSON, lacks a setting or fails the application's own
// checks (core::validate_config) fails the build with its reason.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/config.h"

using nlohmann::json;
using quellin::core::AppConfig;
using quellin::core::WindowEntry;

namespace {

std::string literal(const std::string& s) {
  // A raw string literal with a delimiter that cannot occur in the text. C++
  // allows delimiters of at most 16 characters, so a text that contains
  // every candidate is refused rather than turned into a broken source.
  std::string delim = "qn";
  while (s.find(")" + delim + "\"") != std::string::npos) {
    delim += "x";
    if (delim.size() > 16) throw std::runtime_error("a text holds too many \")qn\" sequences");
  }
  return "R\"" + delim + "(" + s + ")" + delim + "\"";
}

std::string string_list(const std::vector<std::string>& list) {
  std::string out = "{";
  for (const auto& item : list) out += literal(item) + ", ";
  return out + "}";
}

// A window dimension: a whole number of pixels that an int holds. A float
// such as 1e300 would otherwise be converted with undefined behaviour.
int pixels(const json& window, const char* name) {
  const json& value = window.at(name);
  if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 100000) {
    throw std::runtime_error(std::string("window ") + name +
                             " must be a whole number from 1 to 100000");
  }
  return value.get<int>();
}

const char* boolean(bool value) { return value ? "true" : "false"; }

AppConfig parse(const json& cfg) {
  AppConfig c;
  c.product_name = cfg.at("productName");
  c.version = cfg.at("version");
  c.identifier = cfg.at("identifier");
  for (const auto& w : cfg.at("windows")) {
    WindowEntry entry;
    entry.label = w.at("label");
    entry.url = w.at("url");
    entry.title = w.at("title");
    entry.width = pixels(w, "width");
    entry.height = pixels(w, "height");
    entry.resizable = w.value("resizable", true);
    entry.visible = w.value("visible", true);
    entry.focus = w.value("focus", true);
    entry.drag_drop = w.value("dragDropEnabled", true);
    c.windows.push_back(std::move(entry));
  }
  const json& sec = cfg.at("security");
  for (const auto& [name, sources] : sec.at("csp").items()) {
    c.csp.emplace_back(name, sources.get<std::vector<std::string>>());
  }
  c.file_scope_allow = sec.at("fileScope").at("allow").get<std::vector<std::string>>();
  c.file_scope_deny = sec.at("fileScope").at("deny").get<std::vector<std::string>>();
  c.permissions = cfg.at("permissions").get<std::vector<std::string>>();
  return c;
}

std::string source(const AppConfig& c) {
  std::ostringstream o;
  o << "// Generated from the application configuration. Do not edit.\n"
    << "#include \"core/config.h\"\n\nnamespace quellin::core {\n\n"
    << "const AppConfig& generated_config() {\n  static const AppConfig config = [] {\n"
    << "    AppConfig c;\n"
    << "    c.product_name = " << literal(c.product_name) << ";\n"
    << "    c.version = " << literal(c.version) << ";\n"
    << "    c.identifier = " << literal(c.identifier) << ";\n";
  for (const auto& w : c.windows) {
    o << "    {\n      WindowEntry w;\n"
      << "      w.label = " << literal(w.label) << ";\n"
      << "      w.url = " << literal(w.url) << ";\n"
      << "      w.title = " << literal(w.title) << ";\n"
      << "      w.width = " << w.width << ";\n"
      << "      w.height = " << w.height << ";\n"
      << "      w.resizable = " << boolean(w.resizable) << ";\n"
      << "      w.visible = " << boolean(w.visible) << ";\n"
      << "      w.focus = " << boolean(w.focus) << ";\n"
      << "      w.drag_drop = " << boolean(w.drag_drop) << ";\n"
      << "      c.windows.push_back(std::move(w));\n    }\n";
  }
  for (const auto& [name, sources] : c.csp) {
    o << "    c.csp.emplace_back(" << literal(name) << ", std::vector<std::string>"
      << string_list(sources) << ");\n";
  }
  o << "    c.file_scope_allow = " << string_list(c.file_scope_allow) << ";\n"
    << "    c.file_scope_deny = " << string_list(c.file_scope_deny) << ";\n"
    << "    c.permissions = " << string_list(c.permissions) << ";\n"
    << "    return c;\n  }();\n  return config;\n}\n\n}  // namespace quellin::core\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: quellin-gen-config CONFIG.json OUT.cpp\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
    const AppConfig config = parse(json::parse(in));
    const auto valid = quellin::core::validate_config(config);
    if (!valid) throw std::runtime_error(valid.error_message());
    std::ofstream out(argv[2]);
    out << source(config);
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "quellin-gen-config: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
