/*
 * Runs the file server against real files in temporary folders and checks the status, headers and
 * body of what comes back. Nearly all tests go through one helper, which encodes a native path
 * into a request and calls serve_file with the shipped scope, unless a test passes its own
 * options. One test calls serve_resolved_file directly, to reach the stage after the path has been
 * checked. File contents are generated, so expected bodies are cut from the same string that was
 * written to disk.
 */
#include "core/file_server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "core/percent.h"
#include "test_files.h"

namespace quellin::core {
namespace {

using test::TempDir;
using test::write_file;

// Goes into the options and is expected back unchanged in Access-Control-Allow-Origin, on refusals
// as well as on served files.
constexpr char kOrigin[] = "quellin://localhost";

// Stands in for GIO's sniffer: PDF magic wins, then the name.
std::string fake_sniff(std::string_view name, std::string_view head) {
  // substr clips to what is there, so a head shorter than five bytes, even an empty one, fails the
  // comparison and falls through to the name.
  if (head.substr(0, 5) == "%PDF-") return "application/pdf";
  // The length test keeps size() - 4 from wrapping around on short names; a bare ".txt" does not
  // count as a text file.
  if (name.size() > 4 && name.substr(name.size() - 4) == ".txt") return "text/plain";
  return "";
}

FileServerOptions shipped_options() { return {FileScope{{"**"}, {}}, kOrigin, fake_sniff}; }

// The default options are built anew for each call, so no state passes between requests unless a
// test hands in its own options.
Response request(const std::string& native_path, const std::string& range = "",
                 const std::string& method = "GET",
                 const FileServerOptions& options = shipped_options()) {
  Request req;
  req.method = method;
  req.path = "/" + percent_encode_component(native_path);
  // An empty range sends no Range header at all, which is not the same request as one with an
  // empty value.
  if (!range.empty()) req.headers.emplace_back("range", range);
  return serve_file(req, options);
}

std::string header(const Response& r, const char* name) {
  return find_header(r.headers, name).value_or("<none>");
}

// A PDF-looking body whose every byte depends on its offset, so any slice
// taken from the wrong place shows.
std::string pdf_bytes(size_t size) {
  std::string s = "%PDF-1.7\n";
  // Without i / 26 the letters would repeat every 26 bytes. With it, offset 26 gives (182 + 1) %
  // 26 = 1, 'b', and offset 52 gives (364 + 2) % 26 = 2, 'c'; the pattern comes round only after
  // 676 bytes.
  for (size_t i = s.size(); i < size; ++i)
    s.push_back(static_cast<char>('a' + (i * 7 + i / 26) % 26));
  // Matters only for sizes below nine, where the loop adds nothing and the header line itself has
  // to be cut.
  s.resize(size);
  return s;
}

TEST(FileServer, ServesAWholeFileWhoseNameNeedsEncoding) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "My Docs").c_str(), 0755), 0);
  // Left unencoded, "#" would start a fragment and "%" an escape, "+" can be taken for a space,
  // and the umlaut is two bytes in UTF-8.
  const std::string path = dir / "My Docs/Grüße #1 (100%) a+b.pdf";
  const std::string bytes = pdf_bytes(5000);
  write_file(path, bytes);

  Response get = request(path);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, bytes);
  EXPECT_EQ(get.content_type, "application/pdf");
  EXPECT_EQ(header(get, "Content-Length"), "5000");
  EXPECT_EQ(header(get, "Access-Control-Allow-Origin"), kOrigin);
  // A plain answer must not invite pdf.js to switch to range requests.
  EXPECT_EQ(header(get, "Accept-Ranges"), "<none>");

  // HEAD must report the length a GET would send, so Content-Length cannot be taken from the size
  // of the empty body.
  Response head = request(path, "", "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.content_type, "application/pdf");
  EXPECT_EQ(header(head, "Content-Length"), "5000");

  // The same file reached through a link in an ordinary folder, and an empty file.
  ASSERT_EQ(symlink(path.c_str(), (dir / "link.pdf").c_str()), 0);
  EXPECT_EQ(request(dir / "link.pdf").body, bytes);
  // With no bytes to sniff, the type can only come from the name.
  write_file(dir / "empty.txt", "");
  Response empty = request(dir / "empty.txt");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.content_type, "text/plain");
  EXPECT_EQ(header(empty, "Content-Length"), "0");
}

TEST(FileServer, RefusesWhatIsOutOfScopeMissingOrNotARegularFile) {
  TempDir dir;
  ASSERT_EQ(mkdir((dir / ".Trash").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "docs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "docsX").c_str(), 0755), 0);
  write_file(dir / ".Trash/old.pdf", pdf_bytes(100));
  write_file(dir / ".hidden.pdf", pdf_bytes(100));
  write_file(dir / "docs/a.pdf", pdf_bytes(100));
  write_file(dir / "docsX/a.pdf", pdf_bytes(100));
  ASSERT_EQ(symlink((dir / ".Trash/old.pdf").c_str(), (dir / "docs/into-trash.pdf").c_str()), 0);
  // Nothing ever opens the writing end, so an ordinary blocking open for reading would hang the
  // test here.
  ASSERT_EQ(mkfifo((dir / "docs/pipe.pdf").c_str(), 0644), 0);
  // A socket cannot even be opened (ENXIO).
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = dir / "docs/socket.pdf";
  // sun_path is a short fixed array. Strictly less leaves room for the final NUL, which the zeroed
  // struct already supplies.
  ASSERT_LT(sock_path.size(), sizeof(address.sun_path));
  sock_path.copy(address.sun_path, sock_path.size());
  // bind is what creates the entry in the folder; the socket need not listen, as only the kind of
  // file matters.
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  const struct {
    std::string path;
    int status;
  } cases[] = {
      {dir / "docs/a.pdf", 200},
      {dir / ".Trash/old.pdf", 403},                           // hidden folder
      {dir / ".hidden.pdf", 403},                              // hidden file
      {dir / "docs/into-trash.pdf", 403},                      // link whose target is hidden
      {dir / "docs/../.Trash/old.pdf", 403},                   // ".." resolved before matching
      {dir / "docs/gone.pdf", 403},                            // does not exist: 403, not 404
      {dir / "docs/a.pdf/x", 403},                             // cannot be resolved
      {dir / "docs/pipe.pdf", 403},                            // a FIFO would block the request
      {sock_path, 403},                                        // nor is a socket a file
      {dir / "docs", 403},                                     // a folder has no bytes to serve
      {"/dev/zero", 403},                                      // a device has no end
      {dir / "docs/a.pdf" + std::string("\0", 1) + "x", 403},  // NUL would cut the path
      {"", 403},
  };
  for (const auto& c : cases) {
    Response r = request(c.path);
    EXPECT_EQ(r.status, c.status) << c.path;
    // Without this header a browser hides the status from the page's script and reports a bare
    // network error.
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin) << c.path;
    if (c.status != 200) {
      EXPECT_EQ(r.body, "") << c.path;
    }
  }

  // A narrower scope: a sibling whose name merely starts the same is outside.
  FileServerOptions narrow{FileScope{{dir / "docs/**"}, {}}, kOrigin, fake_sniff};
  EXPECT_EQ(request(dir / "docs/a.pdf", "", "GET", narrow).status, 200);
  EXPECT_EQ(request(dir / "docsX/a.pdf", "", "GET", narrow).status, 403);

  close(sock);

  // A GET for this same path was answered with 200 above, so the 405 is due to the method alone.
  Response post = request(dir / "docs/a.pdf", "", "POST");
  EXPECT_EQ(post.status, 405);
}

TEST(FileServer, AFileThatVanishesAfterTheCheckIsNotFound) {
  TempDir dir;
  Request req;
  // The file is never created, which leaves the same state as a deletion just after the check.
  // Through serve_file the missing path would already be refused with 403.
  Response r = serve_resolved_file(req, dir / "was-here.pdf", shipped_options());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin);
}

// A file in scope that cannot be read is a read error, not a refusal: 403 is
// kept for paths that cannot be resolved or lie outside the scope.
TEST(FileServer, AnUnreadableFileIsAServerError) {
  TempDir dir;
  // The unprivileged user has to be able to pass through the folder; otherwise the path could not
  // be resolved and the answer would be 403 instead of 500.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  write_file(dir / "secret.pdf", pdf_bytes(100));
  // Mode 0000 does not stop root from reading, hence the switch to another user for the request.
  ASSERT_EQ(chmod((dir / "secret.pdf").c_str(), 0000), 0);
  auto status =
      test::run_unprivileged([&] { return std::to_string(request(dir / "secret.pdf").status); });
  if (!status) GTEST_SKIP() << "could not switch to the unprivileged user nobody";
  EXPECT_EQ(*status, "500");
}

TEST(FileServer, AnswersRangesWithinTheCap) {
  TempDir dir;
  const std::string small = pdf_bytes(1000);
  const std::string large = pdf_bytes(3000000);
  write_file(dir / "small.pdf", small);
  write_file(dir / "large.pdf", large);

  Response r = request(dir / "small.pdf", "bytes=0-99");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, small.substr(0, 100));
  EXPECT_EQ(r.content_type, "application/pdf");
  EXPECT_EQ(header(r, "Content-Range"), "bytes 0-99/1000");
  EXPECT_EQ(header(r, "Content-Length"), "100");
  EXPECT_EQ(header(r, "Accept-Ranges"), "bytes");

  // A suffix range counts from the end: the last 10 of 1000 bytes are 990 to 999.
  r = request(dir / "small.pdf", "bytes=-10");
  EXPECT_EQ(r.body, small.substr(990));
  EXPECT_EQ(header(r, "Content-Range"), "bytes 990-999/1000");

  // Two million bytes are asked for and 1024000 come back. Content-Range states what was really
  // sent, so the client can ask for the rest.
  r = request(dir / "large.pdf", "bytes=0-1999999");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body.size(), 1024000u);
  EXPECT_EQ(r.body, large.substr(0, 1024000));
  EXPECT_EQ(header(r, "Content-Range"), "bytes 0-1023999/3000000");

  for (const char* bad : {"bytes=1000-", "bytes=9-5", "pages=1", "bytes=0-1,"}) {
    r = request(dir / "small.pdf", bad);
    EXPECT_EQ(r.status, 416) << bad;
    EXPECT_EQ(header(r, "Content-Range"), "bytes */1000") << bad;
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kOrigin) << bad;
    EXPECT_EQ(r.body, "") << bad;
  }

  // HEAD ignores Range and describes the whole file.
  r = request(dir / "small.pdf", "bytes=0-9", "HEAD");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(header(r, "Content-Length"), "1000");
}

TEST(FileServer, SeveralRangesComeAsMultipartByteranges) {
  TempDir dir;
  const std::string bytes = pdf_bytes(1000);
  write_file(dir / "a.pdf", bytes);
  Response r = request(dir / "a.pdf", "bytes=0-9, 500-509,-5");
  ASSERT_EQ(r.status, 206);
  const std::string prefix = "multipart/byteranges; boundary=";
  ASSERT_EQ(r.content_type.substr(0, prefix.size()), prefix);
  // The boundary is read from the answer, so the expected body holds whatever string the server
  // picks.
  const std::string boundary = r.content_type.substr(prefix.size());
  ASSERT_FALSE(boundary.empty());

  std::string expected;
  // The suffix -5 of 1000 bytes becomes 995 to 999. Both ends are inclusive, hence the + 1 in the
  // slice length.
  const struct { size_t first, last; } parts[] = {{0, 9}, {500, 509}, {995, 999}};
  for (const auto& p : parts) {
    expected += "--" + boundary + "\r\nContent-Type: application/pdf\r\nContent-Range: bytes " +
                std::to_string(p.first) + "-" + std::to_string(p.last) + "/1000\r\n\r\n" +
                bytes.substr(p.first, p.last - p.first + 1) + "\r\n";
  }
  expected += "--" + boundary + "--\r\n";
  EXPECT_EQ(r.body, expected);
  // The length covers the boundaries and part headers too, not just the 25 bytes of file data.
  EXPECT_EQ(header(r, "Content-Length"), std::to_string(expected.size()));
}

TEST(FileServer, AReplacedFileIsServedAfresh) {
  TempDir dir;
  const std::string path = dir / "doc.pdf";
  write_file(path, pdf_bytes(300));
  EXPECT_EQ(request(path).body.size(), 300u);
  write_file(dir / "new.tmp", "%PDF-2.0 new");
  // The rename puts a different file of 12 bytes behind the same path, so a kept handle, length or
  // body from the first request would show.
  ASSERT_EQ(rename((dir / "new.tmp").c_str(), path.c_str()), 0);
  Response r = request(path);
  EXPECT_EQ(r.body, "%PDF-2.0 new");
  EXPECT_EQ(header(r, "Cache-Control"), "no-store");
}

TEST(FileServer, RemembersEachFileAsItWasServed) {
  TempDir dir;
  const std::string path = dir / "doc.pdf";
  // The link dangles until doc.pdf is written below; symlink does not need its target to exist.
  ASSERT_EQ(symlink("doc.pdf", (dir / "link.pdf").c_str()), 0);
  KnownFiles known;
  FileServerOptions options = shipped_options();
  // The options hold only a pointer, so known has to outlive the requests made with them.
  options.known = &known;
  write_file(path, pdf_bytes(300));
  ASSERT_EQ(request(dir / "link.pdf", "", "GET", options).status, 200);
  // The request named the link, but the entry is filed under the resolved path.
  EXPECT_EQ(known.find(canonical_file_path(path)), identity_of_path(path));
  write_file(dir / "new.tmp", "%PDF-2.0 new");
  ASSERT_EQ(rename((dir / "new.tmp").c_str(), path.c_str()), 0);
  ASSERT_EQ(request(path, "", "GET", options).status, 200);
  // The identity is read from disk again, so an entry left over from before the rename would not
  // match.
  EXPECT_EQ(known.find(canonical_file_path(path)), identity_of_path(path));
  // Checked before the request as well, so the check after it shows that a refusal adds no entry.
  EXPECT_FALSE(known.find(canonical_file_path(dir / "missing.pdf")).has_value());
  EXPECT_EQ(request(dir / "missing.pdf", "", "GET", options).status, 403);
  EXPECT_FALSE(known.find(canonical_file_path(dir / "missing.pdf")).has_value());
}

}  // namespace
}  // namespace quellin::core
