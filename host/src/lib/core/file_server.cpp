#include "core/file_server.h"

#include <algorithm>
#include <new>
#include <random>
#include <stdexcept>

#include "base/unique_fd.h"
#include "core/byte_range.h"
#include "core/percent.h"

namespace quellin::core {

namespace {

// How many leading bytes the content sniffer sees.
constexpr size_t kSniffBytes = 4096;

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
  const int64_t done = pread_full(fd, out.data() + start, length, offset);
  out.resize(done < 0 ? start : start + static_cast<size_t>(done));
  return done >= 0;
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

namespace {

Response serve_opening(const Request& request, FileOpening opening,
                       const FileServerOptions& options) {
  if (opening.status != 200) return status_only(opening.status, options);
  // Every return path closes the descriptor, so no file stays open between
  // requests and a replaced file is read afresh on the next one.
  UniqueFd fd(opening.fd);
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
