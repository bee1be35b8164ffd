#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/file_identity.h"
#include "core/result.h"

namespace quellin::core {

// The suffix of the temporary file written beside a save's target.
inline constexpr std::string_view kSavingSuffix = ".qn-saving";

// The error of a save that expected to replace the file as it was read, when
// the file on disk has changed since (or is gone). The page tells it from
// every other error by this exact text.
inline constexpr std::string_view kChangedOnDiskError =
    "the file was changed on disk since it was read";

// The system's text for an error number in the form the page shows:
// "Permission denied (os error 13)".
std::string os_error_message(int error_number);

// The file a save of `target` replaces: `target` itself, or, when it is a
// symbolic link (or a link to a link), the file the chain of links names, so
// that the links stay and that file gets the new bytes. Relative links are
// read against the folder of the link. Fails with ELOOP for a chain of more
// than 40 links, and with the system's error for a link that cannot be read.
Result<std::string> resolve_save_target(const std::string& target);

// A temporary file being filled for one save: TARGET.qn-saving beside the
// file it is to replace. Dropped without a commit (a writer gone, a failure
// before the commit), it closes the descriptor and removes the temporary
// file, so a failed save leaves nothing behind.
class SavingFile {
 public:
  SavingFile(SavingFile&& other) noexcept;
  SavingFile& operator=(SavingFile&& other) noexcept;
  SavingFile(const SavingFile&) = delete;
  SavingFile& operator=(const SavingFile&) = delete;
  ~SavingFile();

  // Open for writing until the commit.
  int fd() const { return fd_; }
  // The file the rename replaces, with links followed.
  const std::string& target() const { return target_; }

 private:
  SavingFile() = default;
  void abandon();

  int fd_ = -1;
  std::string target_;
  std::string temp_;
  std::optional<FileIdentity> expect_;

  friend Result<SavingFile> open_saving_file(const std::string&, std::optional<FileIdentity>);
  friend Result<FileIdentity> commit_saving_file(SavingFile, int);
};

// The first half of a save, for a writer that fills the temporary file itself
// (another process given the descriptor, or a copy between descriptors).
// Follows links in `target` (resolve_save_target) and refuses, before
// anything is written:
// - a target the user may not write, with the system's permission error (a
//   file with no write permission for anyone counts as read-only for root
//   too, as root's writes ignore the bits);
// - when `expect` is given, a target that is not (or no longer) that file,
//   with kChangedOnDiskError.
// Then creates TARGET.qn-saving afresh. When it replaces a file, the new one
// gets that file's permission bits and owner and group (as far as the user
// may set them); a new file gets rw-rw-rw- less the file-creation mask.
Result<SavingFile> open_saving_file(const std::string& target,
                                    std::optional<FileIdentity> expect = std::nullopt);

// The second half: `write_error` is the error number of the writing, or 0.
// Flushes the temporary file to stable storage, checks `expect` once more,
// renames it over the target and flushes the folder, so that the target names
// either the old file or the complete new one at every moment, including
// after a crash or power loss. On failure the target is unchanged and the
// temporary file removed. Returns the identity of the written file.
Result<FileIdentity> commit_saving_file(SavingFile file, int write_error);

// Both halves with `bytes` as the content. A relative target is resolved
// against the working directory; no folders are created.
Result<FileIdentity> atomic_write(const std::string& target, std::string_view bytes,
                                  std::optional<FileIdentity> expect = std::nullopt);

}  // namespace quellin::core
