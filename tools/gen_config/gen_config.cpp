// Turns the application configuration (JSON) into a C++ source that defines
// quellin::core::generated_config(). Runs at build time, so a malformed
// configuration fails the build instead of the application's start.
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <string>

using nlohmann::json;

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

std::string string_list(const json& list) {
  std::string out = "{";
  for (const auto& item : list) out += literal(item.get<std::string>()) + ", ";
  return out + "}";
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
    const json cfg = json::parse(in);
    std::ostringstream o;
    o << "// Generated from the application configuration. Do not edit.\n"
      << "#include \"core/config.h\"\n\nnamespace quellin::core {\n\n"
      << "const AppConfig& generated_config() {\n  static const AppConfig config = [] {\n"
      << "    AppConfig c;\n"
      << "    c.product_name = " << literal(cfg.at("productName")) << ";\n"
      << "    c.version = " << literal(cfg.at("version")) << ";\n"
      << "    c.identifier = " << literal(cfg.at("identifier")) << ";\n"
      << "    c.content_dir = " << literal(cfg.at("contentDir")) << ";\n";
    for (const auto& w : cfg.at("windows")) {
      o << "    {\n      WindowEntry w;\n"
        << "      w.label = " << literal(w.at("label")) << ";\n"
        << "      w.url = " << literal(w.at("url")) << ";\n"
        << "      w.title = " << literal(w.at("title")) << ";\n"
        << "      w.width = " << pixels(w, "width") << ";\n"
        << "      w.height = " << pixels(w, "height") << ";\n"
        << "      w.create = " << (w.value("create", false) ? "true" : "false") << ";\n"
        << "      w.resizable = " << (w.value("resizable", true) ? "true" : "false") << ";\n"
        << "      w.visible = " << (w.value("visible", true) ? "true" : "false") << ";\n"
        << "      w.focus = " << (w.value("focus", true) ? "true" : "false") << ";\n"
        << "      w.drag_drop = " << (w.value("dragDropEnabled", true) ? "true" : "false") << ";\n"
        << "      w.zoom_hotkeys = " << (w.value("zoomHotkeysEnabled", false) ? "true" : "false")
        << ";\n"
        << "      c.windows.push_back(std::move(w));\n    }\n";
    }
    const json& sec = cfg.at("security");
    for (const auto& [name, sources] : sec.at("csp").items()) {
      o << "    c.csp.emplace_back(" << literal(name) << ", std::vector<std::string>"
        << string_list(sources) << ");\n";
    }
    o << "    c.file_scope_allow = " << string_list(sec.at("fileScope").at("allow")) << ";\n"
      << "    c.file_scope_deny = " << string_list(sec.at("fileScope").at("deny")) << ";\n"
      << "    c.permissions = " << string_list(cfg.at("permissions")) << ";\n"
      << "    return c;\n  }();\n  return config;\n}\n\n}  // namespace quellin::core\n";
    std::ofstream out(argv[2]);
    out << o.str();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "quellin-gen-config: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
