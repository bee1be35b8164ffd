#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_identity.h"
#include "core/file_scope.h"

namespace quellin::core {

// The one rule by which local files are opened for the page, shared by the
// file scheme and the byte channel.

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

}  // namespace quellin::core
