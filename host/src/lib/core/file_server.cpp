#include "core/file_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <utility>

#include "core/byte_range.h"
#include "core/percent.h"

namespace quellin::core {

namespace {

// How many leading bytes the content sniffer sees.
constexpr size_t kSniffBytes = 4096;

// Owns one descriptor; every return path closes it, so no file stays open
// between requests and a replaced file is read afresh on the next one.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

Response status_only(int status, const FileServerOptions& options) {
  Response r;
  r.status = status;
  r.headers.emplace_back("Access-Control-Allow-Origin", options.allow_origin);
  r.headers.emplace_back("Content-Length", "0");
  return r;
}

// Reads up to `length` bytes at `offset` into `out` (appending); stops early at
// the end of the file, which can shrink while we read. Returns false on a
// read error.
bool read_at(int fd, uint64_t offset, uint64_t length, std::string& out) {
  const size_t start = out.size();
  out.resize(start + length);
  uint64_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, out.data() + start + done, length - done, offset + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      out.resize(start);
      return false;
    }
    if (n == 0) break;
    done += static_cast<uint64_t>(n);
  }
  out.resize(start + done);
  return true;
}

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

std::string base_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string content_range(uint64_t first, uint64_t last, uint64_t size) {
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size);
}

// A boundary that is vanishingly unlikely to occur inside the file's bytes.
std::string make_boundary() {
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device rd;
  std::string boundary = "qn-byteranges-";
  for (int i = 0; i < 32; ++i) boundary.push_back(kChars[rd() % 36]);
  return boundary;
}

Response serve_open_file(const Request& request, int fd, const std::string& canonical_path,
                         uint64_t size, const FileServerOptions& options) {
  const bool head = request.method == "HEAD";
  auto sniff = [&](std::string_view first_bytes) {
    std::string type;
    if (options.sniff) type = options.sniff(base_name(canonical_path), first_bytes);
    return type.empty() ? std::string("application/octet-stream") : type;
  };

  Response r;
  r.headers.emplace_back("Access-Control-Allow-Origin", options.allow_origin);
  // The file may be replaced on disk at any moment (a save over the open
  // document), so a response must never be reused for a later request.
  r.headers.emplace_back("Cache-Control", "no-store");

  const auto range_header = find_header(request.headers, "Range");
  if (head || !range_header) {
    // The plain answer carries no Accept-Ranges: pdf.js would otherwise be
    // invited to switch to range requests, which this page never needs.
    if (head) {
      std::string first;
      if (!read_at(fd, 0, std::min<uint64_t>(size, kSniffBytes), first)) {
        return status_only(500, options);
      }
      r.content_type = sniff(first);
      r.headers.emplace_back("Content-Length", std::to_string(size));
      return r;
    }
    if (!read_at(fd, 0, size, r.body)) return status_only(500, options);
    r.content_type = sniff(std::string_view(r.body).substr(0, kSniffBytes));
    r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
    return r;
  }

  const RangeRequest ranges = parse_range_header(*range_header, size);
  if (ranges.kind != RangeRequest::Kind::Satisfiable) {
    Response refused = status_only(416, options);
    refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return refused;
  }

  std::string first;
  if (!read_at(fd, 0, std::min<uint64_t>(size, kSniffBytes), first)) {
    return status_only(500, options);
  }
  const std::string type = sniff(first);
  r.status = 206;
  r.headers.emplace_back("Accept-Ranges", "bytes");

  if (!ranges.multipart) {
    const ByteRange& range = ranges.ranges.front();
    if (!read_at(fd, range.first, range.length(), r.body)) return status_only(500, options);
    if (r.body.empty()) {
      // The file shrank below the range's start since fstat.
      Response refused = status_only(416, options);
      refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return refused;
    }
    r.content_type = type;
    r.headers.emplace_back("Content-Range",
                           content_range(range.first, range.first + r.body.size() - 1, size));
    r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
    return r;
  }

  const std::string boundary = make_boundary();
  r.content_type = "multipart/byteranges; boundary=" + boundary;
  for (const ByteRange& range : ranges.ranges) {
    // Each part's header names the bytes it holds, so the range is read first
    // and its header inserted in front of it.
    std::string data;
    if (!read_at(fd, range.first, range.length(), data)) return status_only(500, options);
    if (data.empty()) continue;
    r.body += "--" + boundary + "\r\nContent-Type: " + type + "\r\nContent-Range: " +
              content_range(range.first, range.first + data.size() - 1, size) + "\r\n\r\n";
    r.body += data;
    r.body += "\r\n";
  }
  r.body += "--" + boundary + "--\r\n";
  r.headers.emplace_back("Content-Length", std::to_string(r.body.size()));
  return r;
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
  Fd owned(fd);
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

namespace {

Response serve_opening(const Request& request, FileOpening opening,
                       const FileServerOptions& options) {
  if (opening.status != 200) return status_only(opening.status, options);
  Fd fd(opening.fd);
  if (options.known) options.known->remember(opening.canonical_path, opening.identity);
  try {
    return serve_open_file(request, fd.get(), opening.canonical_path, opening.size, options);
  } catch (const std::bad_alloc&) {
    // A file too large to hold in memory fails this request, not the app.
    return status_only(500, options);
  } catch (const std::length_error&) {
    return status_only(500, options);
  }
}

}  // namespace

Response serve_resolved_file(const Request& request, const std::string& canonical_path,
                             const FileServerOptions& options) {
  return serve_opening(request, open_resolved_file(canonical_path, options.scope), options);
}

Response serve_file(const Request& request, const FileServerOptions& options) {
  if (request.method != "GET" && request.method != "HEAD") {
    Response r = status_only(405, options);
    r.headers.emplace_back("Allow", "GET, HEAD");
    return r;
  }
  std::string_view encoded = request.path;
  if (!encoded.empty() && encoded.front() == '/') encoded.remove_prefix(1);
  return serve_opening(request, open_in_scope(percent_decode(encoded), options.scope), options);
}

}  // namespace quellin::core
