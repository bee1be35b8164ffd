#pragma once

// An owning file descriptor and a full positioned read, shared by the core,
// the shell and the web-process extension. Header-only, POSIX only.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace quellin {

// Owns one descriptor and closes it, unless it is handed on with release().
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Reads `length` bytes at `offset` into `out`, retrying short reads and
// interruptions; stops early at the end of the file, which may shrink while
// it is read. Returns the count read, or -1 with errno set on a read error.
inline int64_t pread_full(int fd, void* out, uint64_t length, uint64_t offset) {
  auto* bytes = static_cast<char*>(out);
  uint64_t done = 0;
  while (done < length) {
    const ssize_t n = pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  return static_cast<int64_t>(done);
}

}  // namespace quellin
