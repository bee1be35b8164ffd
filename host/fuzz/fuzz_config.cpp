// The configuration reader: the build step that turns the application
// configuration (JSON) into a C++ source. Its main() is compiled into this
// target under another name (see CMakeLists.txt) and run on each input.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "fuzz_check.h"

int quellin_gen_config_main(int argc, char** argv);

namespace {

std::string scratch_file(const char* name) { return quellin::fuzz::scratch_dir() + "/" + name; }

// Every string in the document, keys included.
void collect_strings(const nlohmann::json& value, std::set<std::string>& out) {
  if (value.is_string()) {
    out.insert(value.get<std::string>());
  } else if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      out.insert(key);
      collect_strings(item, out);
    }
  } else if (value.is_array()) {
    for (const auto& item : value) collect_strings(item, out);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string in_path = scratch_file("config.json");
  const std::string out_path = scratch_file("config_gen.cpp");
  {
    std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
    in.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  unlink(out_path.c_str());
  std::string arg0 = "quellin-gen-config";
  char* argv[] = {arg0.data(), const_cast<char*>(in_path.c_str()),
                  const_cast<char*>(out_path.c_str()), nullptr};
  // The reader explains each refusal on stderr; millions of those lines
  // would bury libFuzzer's own report.
  static const bool quiet = (std::cerr.rdbuf(nullptr), true);
  (void)quiet;
  const int status = quellin_gen_config_main(3, argv);
  FUZZ_CHECK(status == 0 || status == 1);
  if (status != 0) return 0;

  // Accepted: the input was JSON, and every string literal in the generated
  // source is a raw literal that C++ accepts and that holds one of the
  // document's strings whole, so no text in the configuration can end a
  // literal early and become code.
  const nlohmann::json document =
      nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  std::set<std::string> strings;
  collect_strings(document, strings);
  std::ifstream out(out_path, std::ios::binary);
  std::ostringstream buffer;
  buffer << out.rdbuf();
  const std::string source = buffer.str();
  size_t literals = 0;
  for (size_t at = source.find("R\""); at != std::string::npos; at = source.find("R\"", at)) {
    const size_t open = source.find('(', at + 2);
    FUZZ_CHECK(open != std::string::npos);
    const std::string delimiter = source.substr(at + 2, open - at - 2);
    FUZZ_CHECK(delimiter.size() <= 16);
    FUZZ_CHECK(delimiter.find_first_of(" ()\\\t\v\f\n") == std::string::npos);
    const size_t close = source.find(")" + delimiter + "\"", open + 1);
    FUZZ_CHECK(close != std::string::npos);
    FUZZ_CHECK(strings.count(source.substr(open + 1, close - open - 1)) == 1);
    at = close + delimiter.size() + 2;
    ++literals;
  }
  FUZZ_CHECK(literals >= 4);
  return 0;
}
