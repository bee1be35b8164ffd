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

// atomic_write in two halves, for a writer that fills the temporary file
// itself (another process given the descriptor, or a copy between
// descriptors). open_saving_file creates TARGET.qn-saving afresh and returns
// its descriptor, open for writing; commit_saving_file takes that descriptor
// back (and always closes it), with the error number of the writing or 0, and
// flushes, renames and flushes the folder as atomic_write does.
Result<int> open_saving_file(const std::string& target);
Status commit_saving_file(int fd, const std::string& target, int write_error);

}  // namespace quellin::core
