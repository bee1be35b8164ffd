#include "core/atomic_write.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/write_through.h"

namespace quellin::core {

namespace {

template <class T>
Result<T> os_error(int error_number) {
  return Result<T>::error(os_error_message(error_number));
}

// The folder that holds `path`, for flushing the rename to disk and for
// reading a relative link.
std::string parent_folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int fsync_retrying(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// The text of the link at `path`, whose lstat gave `size`; or an error number.
Result<std::string> read_link(const std::string& path, off_t size) {
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 255) + 1);
  for (;;) {
    const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return os_error<std::string>(errno);
    // A link that grew since lstat fills the buffer: read it again, larger.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

// Whether the user may replace the existing file `st` at `path`: the
// system's answer for the effective user, and for root, who may write
// anything, whether anybody at all may (a file nobody may write has been
// made read-only on purpose). Returns 0 or the error number.
int write_refusal(const std::string& path, const struct stat& st) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  if (geteuid() == 0 && (st.st_mode & 0222) == 0) return EACCES;
  return 0;
}

}  // namespace

std::string os_error_message(int error_number) {
  // g_strerror is thread-safe and returns UTF-8 whatever the locale, which
  // the JSON error string needs.
  return std::string(g_strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

Result<std::string> resolve_save_target(const std::string& target) {
  // Linux follows at most 40 links in a path; a longer chain is a loop.
  constexpr int kMaxLinks = 40;
  std::string path = target;
  for (int links = 0;; ++links) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
      // Nothing there yet: the save creates it (a link that names a missing
      // file creates that file). Any other error is the open's to report.
      return path;
    }
    if (!S_ISLNK(st.st_mode)) return path;
    if (links == kMaxLinks) return os_error<std::string>(ELOOP);
    auto text = read_link(path, st.st_size);
    if (!text) return text;
    if (text->empty()) return os_error<std::string>(ENOENT);
    if ((*text)[0] == '/' || path.find('/') == std::string::npos) {
      path = std::move(*text);
    } else {
      path = parent_folder(path) + "/" + *text;
    }
  }
}

SavingFile::SavingFile(SavingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      target_(std::move(other.target_)),
      temp_(std::move(other.temp_)),
      expect_(std::move(other.expect_)) {}

SavingFile& SavingFile::operator=(SavingFile&& other) noexcept {
  if (this != &other) {
    abandon();
    fd_ = std::exchange(other.fd_, -1);
    target_ = std::move(other.target_);
    temp_ = std::move(other.temp_);
    expect_ = std::move(other.expect_);
  }
  return *this;
}

SavingFile::~SavingFile() { abandon(); }

void SavingFile::abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(temp_.c_str());  // Best effort: nothing more can be done here.
}

Result<SavingFile> open_saving_file(const std::string& target, std::optional<FileIdentity> expect) {
  using R = Result<SavingFile>;
  // The system calls take C strings: an embedded NUL would silently name a
  // different file, and an empty path names none.
  if (target.find('\0') != std::string::npos) return os_error<SavingFile>(EINVAL);
  if (target.empty()) return os_error<SavingFile>(ENOENT);

  auto resolved = resolve_save_target(target);
  if (!resolved) return R::error(resolved.error_message());

  SavingFile file;
  file.target_ = std::move(*resolved);
  file.temp_ = file.target_ + std::string(kSavingSuffix);
  file.expect_ = expect;

  struct stat old;
  const bool replaces = stat(file.target_.c_str(), &old) == 0;
  if (replaces) {
    // A folder (or a device) is not a document to replace.
    if (S_ISDIR(old.st_mode)) return os_error<SavingFile>(EISDIR);
    if (const int refusal = write_refusal(file.target_, old)) return os_error<SavingFile>(refusal);
  }
  if (expect && (!replaces || identity_of(old) != *expect)) {
    return R::error(std::string(kChangedOnDiskError));
  }

  // A temporary file left by an earlier failure is replaced by a fresh one
  // rather than truncated in place: truncating would keep its old mode, and
  // if it were a link (or a second name of another file) the bytes would land
  // elsewhere. O_EXCL | O_NOFOLLOW make sure we write only the file we made.
  // A file that replaces another starts private and gets that file's mode
  // below, so a private document is never readable by others while saved.
  int unlink_err = 0;
  if (unlink(file.temp_.c_str()) != 0 && errno != ENOENT) unlink_err = errno;
  int fd;
  do {
    fd = open(file.temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              replaces ? 0600 : 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // When a leftover could not be removed, its removal's error (say,
    // permission denied in a read-only folder) says more than "file exists".
    return os_error<SavingFile>(errno == EEXIST && unlink_err != 0 ? unlink_err : errno);
  }
  file.fd_ = fd;

  if (replaces) {
    // Owner and group as before where the user may set them (root may set
    // both, others their own groups); failing that, the new file keeps the
    // user's own, as any new file would. The mode goes last: changing the
    // owner can clear bits. A file system without modes (FAT) refuses to
    // change them, and the file stays private.
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
      [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    [[maybe_unused]] const int ignored = fchmod(fd, old.st_mode & 0777);
  }
  return file;
}

Result<FileIdentity> commit_saving_file(SavingFile file, int write_error) {
  using R = Result<FileIdentity>;
  int err = write_error;
  // Flush the data before the rename: without it a crash or power loss soon
  // after the save can leave the user's document name pointing at an empty
  // or partial file, since the rename may reach the disk before the data.
  if (err == 0) err = fsync_retrying(file.fd_);
  const auto written = identity_of_descriptor(file.fd_);
  // close() can report a deferred write error (network file systems).
  const int fd = std::exchange(file.fd_, -1);
  if (close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
  if (err == 0 && !written) err = EIO;
  if (err != 0) {
    unlink(file.temp_.c_str());
    return os_error<FileIdentity>(err);
  }

  // Another program may have saved the file while the bytes were written.
  if (file.expect_ && identity_of_path(file.target_) != file.expect_) {
    unlink(file.temp_.c_str());
    return R::error(std::string(kChangedOnDiskError));
  }

  if (rename(file.temp_.c_str(), file.target_.c_str()) != 0) {
    const int rename_err = errno;
    unlink(file.temp_.c_str());  // Best effort; the rename's error is what matters.
    return os_error<FileIdentity>(rename_err);
  }

  // Flush the folder so that the rename itself survives a power loss. The
  // save has already happened by now, so a file system that cannot sync a
  // folder does not turn it into a failure.
  int dir = open(parent_folder(file.target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync_retrying(dir);
    close(dir);
  }
  return *written;
}

Result<FileIdentity> atomic_write(const std::string& target, std::string_view bytes,
                                  std::optional<FileIdentity> expect) {
  auto file = open_saving_file(target, expect);
  if (!file) return Result<FileIdentity>::error(file.error_message());
  const int write_error = write_new_file(file->fd(), bytes.data(), bytes.size());
  return commit_saving_file(std::move(*file), write_error);
}

}  // namespace quellin::core
