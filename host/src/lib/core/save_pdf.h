#pragma once

#include "core/commands.h"

namespace quellin::core {

// The `save_pdf` command: writes the raw body to the path named by the
// percent-encoded `x-save-path` header via TARGET.qn-saving and one rename.
CommandResult save_pdf(const CommandRequest& request);

}  // namespace quellin::core
