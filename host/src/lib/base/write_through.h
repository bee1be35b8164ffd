#pragma once

// Writing a saved document's bytes into its new, empty file. Header-only,
// Linux only; shared by the view's own saves and the web-process extension.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quellin {

// A payload from this size on goes past the page cache.
inline constexpr size_t kWriteThroughFrom = size_t{4} << 20;
// What direct writes are aligned to, in memory and in the file: a page, a
// multiple of the usual logical block sizes (512 and 4096 bytes); a disk that
// needs more refuses the write, and the usual path takes over.
inline constexpr size_t kWriteThroughAlign = 4096;
// The aligned copy used when the caller's bytes are not aligned.
inline constexpr size_t kWriteThroughChunk = size_t{1} << 20;

// Writes everything, continuing after short writes and retrying interrupted
// ones. Returns 0 or the error number.
inline int write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return 0;
}

// Writes `size` bytes of `data` into `fd`, a new, empty file opened for
// writing whose bytes are flushed to the disk right after. A large payload
// is written directly to the disk (O_DIRECT): copying it into the page cache
// first takes longer than the disk does (the kernel must find 100 MB of
// memory for a copy that nobody reads), and the flush then has only the
// file's metadata left to do. Whatever the direct path does not take (a
// file system without it, a refused write, the last partial page) is written
// the usual way, so the file's bytes are the same either way. Returns 0 or
// the error number.
inline int write_new_file(int fd, const char* data, size_t size) {
  size_t done = 0;
  const int flags = size >= kWriteThroughFrom ? fcntl(fd, F_GETFL) : -1;
  if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0) {
    const size_t bulk = size - size % kWriteThroughAlign;
    const bool aligned = reinterpret_cast<uintptr_t>(data) % kWriteThroughAlign == 0;
    char* copy =
        aligned ? nullptr
                : static_cast<char*>(std::aligned_alloc(kWriteThroughAlign, kWriteThroughChunk));
    int error = 0;
    while ((aligned || copy) && done < bulk) {
      const size_t chunk = aligned ? bulk - done : std::min(kWriteThroughChunk, bulk - done);
      if (copy) std::memcpy(copy, data + done, chunk);
      const ssize_t n = write(fd, copy ? copy : data + done, chunk);
      if (n < 0 && errno == EINTR) continue;
      // Refused as a direct write (alignment, or a file system that takes the
      // flag but not the write): the rest goes the usual way. A short write
      // leaves the offset unaligned, and the next direct one is refused.
      if (n < 0 && errno == EINVAL) break;
      if (n < 0) {
        error = errno;
        break;
      }
      done += static_cast<size_t>(n);
    }
    std::free(copy);
    fcntl(fd, F_SETFL, flags);
    if (error != 0) return error;
  }
  return write_all(fd, data + done, size - done);
}

}  // namespace quellin
