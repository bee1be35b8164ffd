#include "core/save_pdf.h"

#include "core/atomic_write.h"
#include "core/percent.h"
#include "core/utf8.h"

namespace quellin::core {

namespace {

// Header values must be visible ASCII, space or tab; anything else (a raw
// UTF-8 path the page forgot to encode, a control byte) is refused before
// any decoding.
bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (!(c == 0x09 || (c >= 0x20 && c <= 0x7E))) return false;
  }
  return true;
}

}  // namespace

Result<std::string> save_target(const Headers& headers) {
  using R = Result<std::string>;
  const auto header = find_header(headers, "x-save-path");
  if (!header) return R::error("missing x-save-path header");
  if (!is_header_text(*header)) return R::error("failed to convert header to a str");

  std::string target = percent_decode(*header);
  if (auto bad = utf8_error(target)) return R::error(*bad);
  return target;
}

std::optional<FileIdentity> expected_identity(const std::string& target, const Headers& headers,
                                              const KnownFiles& known) {
  const auto same_file = find_header(headers, "x-save-same-file");
  if (!same_file || *same_file != "1") return std::nullopt;
  return known.find(canonical_file_path(target));
}

void remember_saved(const std::string& target, const FileIdentity& identity, KnownFiles& known) {
  known.remember(canonical_file_path(target), identity);
}

CommandResult save_pdf(const CommandRequest& request, KnownFiles& known) {
  auto target_or_error = save_target(request.headers);
  if (!target_or_error) return CommandResult::error(target_or_error.error_message());
  const std::string& target = *target_or_error;

  if (request.kind != BodyKind::Raw) return CommandResult::error("expected binary body");

  // The body is written straight from the request: a 100 MB document is not
  // copied on its way to the disk.
  auto written =
      atomic_write(target, request.body, expected_identity(target, request.headers, known));
  if (!written) return CommandResult::error(written.error_message());
  remember_saved(target, *written, known);
  return CommandResult(nlohmann::json(nullptr));
}

}  // namespace quellin::core
