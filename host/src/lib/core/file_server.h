#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/file_identity.h"
#include "core/file_scope.h"
#include "core/http.h"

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

// The outcome of opening a file by the file scheme's rules: a descriptor of a
// regular file in scope, or the status the scheme answers with instead (403
// out of scope, unresolvable or not a regular file; 404 vanished since the
// check; 500 any other read error). Every reader of local files for the page
// goes through this, so the rules live in one place.
struct FileOpening {
  int status = 500;
  int fd = -1;  // open read-only when status is 200; the caller closes it
  uint64_t size = 0;
  std::string canonical_path;
  FileIdentity identity;  // of the opened file, when status is 200
};

// Resolves a native path, checks it against the scope and opens it.
FileOpening open_in_scope(std::string_view native_path, const FileScope& scope);

// The second half of open_in_scope, for a path already resolved and found in
// `scope`; checks that apply to the opened file itself belong here.
FileOpening open_resolved_file(const std::string& canonical_path, const FileScope& scope);

// Serves one file-scheme request (GET or HEAD). `request.path` is the URL path
// still percent-encoded, with its leading "/".
Response serve_file(const Request& request, const FileServerOptions& options);

// The second half of serve_file, for a path that has already been resolved and
// found in scope: opens it, checks that it is a regular file and answers the
// request. A file that vanished since the check gets 404.
Response serve_resolved_file(const Request& request, const std::string& canonical_path,
                             const FileServerOptions& options);

}  // namespace quellin::core
