#pragma once

#include "core/commands.h"

namespace quellin::core {

// The `save_pdf` command: writes the raw body to the path named by the
// percent-encoded `x-save-path` header via TARGET.qn-saving and one rename.
CommandResult save_pdf(const CommandRequest& request);

// The first checks of `save_pdf`, in its order: the target path named by the
// `x-save-path` header, or the command's error string for a missing,
// non-text or non-UTF-8 header.
Result<std::string> save_target(const Headers& headers);

}  // namespace quellin::core
