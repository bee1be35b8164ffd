#include "core/scoped_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>

#include "base/unique_fd.h"

namespace quellin::core {

namespace {

// The path the kernel knows for an open descriptor: the file actually
// opened, wherever the links and folders on the way led at that moment.
std::optional<std::string> descriptor_path(int fd) {
#ifdef F_GETPATH
  char buffer[PATH_MAX];
  if (fcntl(fd, F_GETPATH, buffer) != 0) return std::nullopt;
  return std::string(buffer);
#else
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
  buffer.resize(static_cast<size_t>(n));
  return buffer;
#endif
}

}  // namespace

FileOpening open_resolved_file(const std::string& canonical_path, const FileScope& scope) {
  FileOpening out;
  out.canonical_path = canonical_path;
  // O_NONBLOCK keeps opening a FIFO from waiting for a writer; it changes
  // nothing for regular files. O_NOFOLLOW refuses a link swapped in after the
  // path was resolved and checked.
  const int fd =
      open(canonical_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR:
        out.status = 404;
        return out;
      case ELOOP:  // a link swapped in after the scope check
      case ENXIO:  // a socket, or a device without a driver: no regular file
        out.status = 403;
        return out;
      // Anything else, permission denied included, is a read error of a file
      // that exists and is in scope: a server error, not a refusal.
      default:
        out.status = 500;
        return out;
    }
  }
  UniqueFd owned(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    out.status = 500;
    return out;
  }
  // Only regular files are served. The scope admits every readable path, but
  // a FIFO would hang the request, a device such as /dev/zero has no end, and
  // a directory has no bytes to give.
  if (!S_ISREG(st.st_mode)) {
    out.status = 403;
    return out;
  }
  // The path was checked before it was opened; a folder on it may have been
  // swapped for a link since (O_NOFOLLOW guards the last component only). So
  // the scope is checked again on the file actually opened. A descriptor
  // whose path cannot be told is refused rather than trusted.
  const auto opened = descriptor_path(fd);
  if (!opened || !scope.allows(*opened)) {
    out.status = 403;
    return out;
  }
  out.status = 200;
  out.size = static_cast<uint64_t>(st.st_size);
  out.identity = identity_of(st);
  out.fd = owned.release();
  return out;
}

FileOpening open_in_scope(std::string_view native_path, const FileScope& scope) {
  FileOpening refused;
  refused.status = 403;
  // An embedded NUL would cut the C string short and name a different file.
  if (native_path.empty() || native_path.find('\0') != std::string_view::npos) return refused;

  // Scope rules apply to the canonical path, so links and ".." cannot lead a
  // request into a hidden folder. A path that cannot be resolved is refused
  // like one out of scope: the page learns nothing about what exists.
  std::unique_ptr<char, decltype(&free)> resolved(
      realpath(std::string(native_path).c_str(), nullptr), &free);
  if (!resolved) return refused;
  const std::string canonical(resolved.get());
  if (!scope.allows(canonical)) return refused;
  return open_resolved_file(canonical, scope);
}

}  // namespace quellin::core
