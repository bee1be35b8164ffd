#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/file_identity.h"
#include "core/file_scope.h"
#include "core/http.h"
#include "core/scoped_open.h"

namespace quellin::core {

// Guesses a content type from a file name and its first bytes (the shell
// passes GIO's sniffer; tests pass a fake).
using ContentSniffer = std::function<std::string(std::string_view name, std::string_view head)>;

struct FileServerOptions {
  FileScope scope;
  std::string allow_origin;  // e.g. "quellin://localhost"
  ContentSniffer sniff;
  // When set, every file served is remembered here as it was read.
  KnownFiles* known = nullptr;
};

// Serves one file-scheme request (GET or HEAD). `request.path` is the URL path
// still percent-encoded, with its leading "/".
Response serve_file(const Request& request, const FileServerOptions& options);

// The second half of serve_file, for a path that has already been resolved and
// found in scope: opens it, checks that it is a regular file and answers the
// request. A file that vanished since the check gets 404.
Response serve_resolved_file(const Request& request, const std::string& canonical_path,
                             const FileServerOptions& options);

}  // namespace quellin::core
