#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace quellin::core {

// The suffix of the temporary file written beside a save's target.
inline constexpr std::string_view kSavingSuffix = ".qn-saving";

// The system's text for an error number in the form the page shows:
// "Permission denied (os error 13)".
std::string os_error_message(int error_number);

// Replaces `target` with `bytes` so that the path names either the old file or
// the complete new one at every moment, including after a crash or power loss:
// writes TARGET.qn-saving (a fresh file, mode 0666 less the umask), flushes it
// to stable storage, renames it over the target and flushes the folder. A
// relative target is resolved against the working directory. Creates no
// folders. On failure the target is unchanged; a temporary file may remain
// after a failed write, never after a failed rename.
Status atomic_write(const std::string& target, std::string_view bytes);

}  // namespace quellin::core
