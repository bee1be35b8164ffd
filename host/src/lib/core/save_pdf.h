#pragma once

#include <optional>
#include <string>

#include "core/commands.h"
#include "core/file_identity.h"

namespace quellin::core {

// The `save_pdf` command: writes the raw body to the path named by the
// percent-encoded `x-save-path` header via TARGET.qn-saving and one rename
// (atomic_write), and remembers the written file in `known`.
CommandResult save_pdf(const CommandRequest& request, KnownFiles& known);

// The first checks of `save_pdf`, in its order: the target path named by the
// `x-save-path` header, or the command's error string for a missing,
// non-text or non-UTF-8 header.
Result<std::string> save_target(const Headers& headers);

// What a save of `target` expects to replace. A save that replaces the
// document the page read from `target` says so with the header
// `x-save-same-file: 1`; it expects the file as the page last read it (or as
// the host last wrote it), so that a change another program made meanwhile
// is not overwritten unasked (the save then fails with kChangedOnDiskError).
// nullopt for every other save, and for a file never read: the save replaces
// whatever is there.
std::optional<FileIdentity> expected_identity(const std::string& target, const Headers& headers,
                                              const KnownFiles& known);

// Notes the file a save of `target` wrote as the page's version of it.
void remember_saved(const std::string& target, const FileIdentity& identity, KnownFiles& known);

}  // namespace quellin::core
