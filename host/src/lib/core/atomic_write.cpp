#include "core/atomic_write.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace quellin::core {

namespace {

Status os_error(int error_number) { return Status::error(os_error_message(error_number)); }

// The folder that holds `path`, for flushing the rename to disk.
std::string parent_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Writes everything, continuing after short writes and retrying interrupted
// ones. Returns 0 or the error number.
int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

int fsync_retrying(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

std::string os_error_message(int error_number) {
  // g_strerror is thread-safe and returns UTF-8 whatever the locale, which
  // the JSON error string needs.
  return std::string(g_strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<int> open_saving_file(const std::string& target) {
  // The system calls take C strings: an embedded NUL would silently name a
  // different file, and an empty path names none.
  if (target.find('\0') != std::string::npos) return Result<int>::error(os_error_message(EINVAL));
  if (target.empty()) return Result<int>::error(os_error_message(ENOENT));

  const std::string temp = target + std::string(kSavingSuffix);

  // A temporary file left by an earlier failure is replaced by a fresh one
  // rather than truncated in place: truncating would keep its old mode, and
  // if it were a link (or a second name of another file) the bytes would land
  // elsewhere. O_EXCL | O_NOFOLLOW make sure we write only the file we made.
  int unlink_err = 0;
  if (unlink(temp.c_str()) != 0 && errno != ENOENT) unlink_err = errno;
  int fd;
  do {
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // When a leftover could not be removed, its removal's error (say,
    // permission denied in a read-only folder) says more than "file exists".
    return Result<int>::error(
        os_error_message(errno == EEXIST && unlink_err != 0 ? unlink_err : errno));
  }
  return fd;
}

Status commit_saving_file(int fd, const std::string& target, int write_error) {
  const std::string temp = target + std::string(kSavingSuffix);
  int err = write_error;
  // Flush the data before the rename: without it a crash or power loss soon
  // after the save can leave the user's document name pointing at an empty
  // or partial file, since the rename may reach the disk before the data.
  if (err == 0) err = fsync_retrying(fd);
  // close() can report a deferred write error (network file systems).
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err != 0) return os_error(err);

  if (rename(temp.c_str(), target.c_str()) != 0) {
    const int rename_err = errno;
    unlink(temp.c_str());  // Best effort; the rename's error is what matters.
    return os_error(rename_err);
  }

  // Flush the folder so that the rename itself survives a power loss. The
  // save has already happened by now, so a file system that cannot sync a
  // folder does not turn it into a failure.
  int dir = open(parent_folder(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync_retrying(dir);
    close(dir);
  }
  return ok_status();
}

Status atomic_write(const std::string& target, std::string_view bytes) {
  auto fd = open_saving_file(target);
  if (!fd) return Status::error(fd.error_message());
  return commit_saving_file(*fd, target, write_all(*fd, bytes));
}

}  // namespace quellin::core
