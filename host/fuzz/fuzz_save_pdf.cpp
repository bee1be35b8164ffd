// The save command's handling of its x-save-path header and body kind. The
// input's first byte picks a mode; the rest is the header value (and, in the
// writing mode, a name inside a private scratch folder).
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/atomic_write.h"
#include "core/percent.h"
#include "core/save_pdf.h"
#include "core/utf8.h"
#include "fuzz_check.h"

using namespace quellin;

namespace {

bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return false;
  }
  return true;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// How many names the folder holds.
size_t entries(const std::string& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// An error from the system: its description, then " (os error N)".
bool is_os_error(const std::string& message) {
  const size_t open = message.rfind(" (os error ");
  if (open == std::string::npos || open == 0 || message.back() != ')') return false;
  const std::string number = message.substr(open + 11, message.size() - open - 12);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  if (size == 0) return 0;
  core::KnownFiles known;
  const unsigned char mode = data[0] % 3;
  const std::string_view rest = fuzz::as_text(data + 1, size - 1);

  core::CommandRequest request;
  if (mode == 0) {
    // A JSON body: the command must stop at the header checks or at the body
    // kind, whatever the header holds, and never touch the disk.
    const auto [header, body] = fuzz::split_at_nul(rest);
    request.headers.emplace_back(size > 1 && (data[1] & 1) ? "X-Save-Path" : "x-save-path",
                                 std::string(header));
    request.body = std::string(body);
    const core::CommandResult result = core::save_pdf(request, known);
    FUZZ_CHECK(!result);
    const std::string& message = result.error_message();
    if (!is_header_text(header)) {
      FUZZ_CHECK(message == "failed to convert header to a str");
    } else if (auto bad = core::utf8_error(core::percent_decode(header))) {
      FUZZ_CHECK(message == *bad);
    } else {
      FUZZ_CHECK(message == "expected binary body");
    }
    return 0;
  }
  if (mode == 1) {
    // No header of that name: the other headers do not matter.
    request.headers.emplace_back(std::string(rest.substr(0, rest.find('\0'))), "%2Ftmp%2Fx");
    request.kind = core::BodyKind::Raw;
    if (core::find_header(request.headers, "x-save-path")) return 0;
    const core::CommandResult result = core::save_pdf(request, known);
    FUZZ_CHECK(!result && result.error_message() == "missing x-save-path header");
    return 0;
  }

  // A raw body saved under a fuzzed name in the scratch folder. Names that
  // would leave the folder (a "/" once decoded, "." or "..") are not tried.
  const auto [name, body] = fuzz::split_at_nul(rest);
  const std::string decoded_name = core::percent_decode(name);
  if (decoded_name.empty() || decoded_name == "." || decoded_name == ".." ||
      decoded_name.find('/') != std::string::npos) {
    return 0;
  }
  const std::string& dir = fuzz::scratch_dir();
  request.headers.emplace_back("x-save-path",
                               core::percent_encode_component(dir + "/") + std::string(name));
  request.kind = core::BodyKind::Raw;
  request.body = std::string(body);
  const core::CommandResult result = core::save_pdf(request, known);
  const std::string target = dir + "/" + decoded_name;
  if (result) {
    // The file holds exactly the body; no temporary file remains.
    FUZZ_CHECK(result->is_null());
    FUZZ_CHECK(read_file(target) == body);
    FUZZ_CHECK(entries(dir) == 1);
    unlink(target.c_str());
    return 0;
  }
  // Failures are the header's own errors or a system error; none leaves a
  // file behind in this folder.
  const std::string& message = result.error_message();
  if (!is_header_text(name)) {
    FUZZ_CHECK(message == "failed to convert header to a str");
  } else if (auto bad = core::utf8_error(dir + "/" + decoded_name)) {
    FUZZ_CHECK(message == *bad);
  } else {
    FUZZ_CHECK(is_os_error(message));
  }
  FUZZ_CHECK(entries(dir) == 0);
  return 0;
}
