/*
 * Drives save_pdf with hand-built requests against real files in a temporary folder and checks
 * both the reply and what is left on disk. Small helpers build the request, run the save and turn
 * the result into text. The tests go from requests refused before any file is touched, through new
 * and replaced files, links, modes and system errors, to same-file saves that depend on what a
 * KnownFiles object remembers. Several tests also look for a leftover ".qn-saving" file, the
 * temporary name next to the target.
 */
#include "core/save_pdf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/atomic_write.h"
#include "core/percent.h"
#include "test_files.h"

namespace quellin::core {
namespace {

using test::exists;
using test::read_file;
using test::TempDir;
using test::write_file;

// The header value goes in exactly as given, so callers encode the path themselves or leave it
// malformed on purpose. The Origin header comes first, so the path header has to be found by name
// and not by position.
CommandRequest save_request(const std::string& header_value, std::string body,
                            BodyKind kind = BodyKind::Raw,
                            const std::string& header_name = "x-save-path") {
  CommandRequest req;
  req.headers.emplace_back("Origin", "quellin://localhost");
  req.headers.emplace_back(header_name, header_value);
  req.kind = kind;
  req.body = std::move(body);
  return req;
}

CommandResult save(const std::string& header_value, std::string body,
                   const std::string& header_name = "x-save-path") {
  // A fresh object for each call means that no save here is compared with an earlier read; tests
  // that need that memory keep their own.
  KnownFiles known;
  return save_pdf(save_request(header_value, std::move(body), BodyKind::Raw, header_name), known);
}

// What the page sends: the path encoded with encodeURIComponent.
CommandResult save_to(const std::string& path, std::string body) {
  return save(percent_encode_component(path), std::move(body));
}

// Success becomes "<ok>", so one string comparison covers both outcomes and error_message() is
// called only on a failed result.
std::string error_of(const CommandResult& r) { return r.ok() ? "<ok>" : r.error_message(); }

bool is_empty_dir(const std::string& path) { return std::filesystem::is_empty(path); }

// Rows with two faults fix the order of the checks: a missing or malformed header is reported even
// when the body is JSON too, and "expected binary body" appears only once the path has decoded
// properly.
TEST(SavePdf, RefusesBadRequestsInOrderAndTouchesNothing) {
  TempDir dir;
  const std::string enc_dir = percent_encode_component(dir.path());
  CommandRequest no_header;
  no_header.kind = BodyKind::Raw;
  no_header.body = "%PDF-";
  CommandRequest no_header_json = no_header;
  no_header_json.kind = BodyKind::Json;

  // Indexes in the UTF-8 errors count decoded bytes, not header characters. In "%2Fa%E2%82x" the
  // decoded "/a" fills 0 and 1, so the bad sequence starts at 2; with the folder in front, the
  // same two bytes give dir.path().size() + 2.
  const struct {
    const char* what;
    CommandRequest request;
    std::string error;
  } cases[] = {
      {"no header", no_header, "missing x-save-path header"},
      {"no header, JSON body", no_header_json, "missing x-save-path header"},
      {"raw non-ASCII", save_request(dir.path() + "/Grüße.pdf", "x"),
       "failed to convert header to a str"},
      {"raw non-ASCII, JSON body", save_request(dir.path() + "/ü.pdf", "{}", BodyKind::Json),
       "failed to convert header to a str"},
      {"control byte", save_request(enc_dir + "%2Fa\x01.pdf", "x"),
       "failed to convert header to a str"},
      {"DEL", save_request(enc_dir + "%2Fa\x7F.pdf", "x"), "failed to convert header to a str"},
      {"%FF first", save_request("%FF" + enc_dir + "%2Fa.pdf", "x"),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"%FF first, JSON body", save_request("%FF", "{}", BodyKind::Json),
       "invalid utf-8 sequence of 1 bytes from index 0"},
      {"truncated at the end", save_request(enc_dir + "%2Fa%C3", "x"),
       "incomplete utf-8 byte sequence from index " + std::to_string(dir.path().size() + 2)},
      {"bad continuation", save_request("%2Fa%E2%82x", "x"),
       "invalid utf-8 sequence of 2 bytes from index 2"},
      {"JSON body", save_request(enc_dir + "%2Fa.pdf", "{\"a\":1}", BodyKind::Json),
       "expected binary body"},
      {"NUL in the path", save_request(enc_dir + "%2Fa.pdf%00.txt", "x"), os_error_message(EINVAL)},
      {"empty path", save_request("", "x"), os_error_message(ENOENT)},
  };
  for (const auto& c : cases) {
    KnownFiles known;
    EXPECT_EQ(error_of(save_pdf(c.request, known)), c.error) << c.what;
    // The folder must stay empty in every case, so a refused request may not leave a temporary
    // file either.
    EXPECT_TRUE(is_empty_dir(dir.path())) << c.what;
  }
}

TEST(SavePdf, WritesNewFilesUnderTheirExactNames) {
  TempDir dir;
  const std::string names[] = {
      "New File.pdf",
      "Grüße 日本 #1 (100%).pdf",
      "tab\there.pdf",
  };
  for (const auto& name : names) {
    CommandResult r = save_to(dir / name, "%PDF-1.7 " + name);
    ASSERT_TRUE(r.ok()) << error_of(r);
    EXPECT_TRUE(r.value().is_null());
    EXPECT_EQ(read_file(dir / name), "%PDF-1.7 " + name);
    // The slash operator binds tighter than the plus, so the suffix is added to the whole path.
    EXPECT_FALSE(exists(dir / name + ".qn-saving"));
  }

  // The lenient decoder keeps a lone "%" and "+" as they are; the header name
  // is matched without regard to case.
  CommandResult r = save(dir.path() + "/100%+x.pdf", "lenient", "X-Save-Path");
  ASSERT_TRUE(r.ok()) << error_of(r);
  EXPECT_EQ(read_file(dir / "100%+x.pdf"), "lenient");

  // An empty body gives an empty file.
  ASSERT_TRUE(save_to(dir / "empty.pdf", "").ok());
  EXPECT_EQ(read_file(dir / "empty.pdf"), "");

  // A relative target resolves against the working directory.
  const std::string cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is put back before the result is
  // checked, because a failed ASSERT returns at once and would leave later tests in this folder.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  r = save("rel%20ative.pdf", "relative");
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  ASSERT_TRUE(r.ok()) << error_of(r);
  EXPECT_EQ(read_file(dir / "rel ative.pdf"), "relative");
}

TEST(SavePdf, ReplacesTargetsThroughLinksAndLeftoversWithAFreshFile) {
  TempDir dir;
  const std::string target = dir / "doc.pdf";
  write_file(target, "old old old");
  ASSERT_TRUE(save_to(target, "new").ok());
  EXPECT_EQ(read_file(target), "new");

  // A link stays; the file it points to gets the bytes.
  write_file(dir / "original.pdf", "original");
  ASSERT_EQ(symlink("original.pdf", (dir / "link.pdf").c_str()), 0);
  ASSERT_TRUE(save_to(dir / "link.pdf", "via link").ok());
  struct stat st;
  // lstat describes the link itself; stat would follow it and could not tell whether the link had
  // been replaced by a plain file.
  ASSERT_EQ(lstat((dir / "link.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir / "original.pdf"), "via link");

  // A temporary file left by an earlier failure is replaced, even one that is
  // a link to another file or read-only.
  write_file(dir / "victim.pdf", "victim");
  // Here the temporary name is a link to another file. A save that opened it and wrote through it
  // would overwrite victim.pdf, so the leftover has to be removed and not reused.
  ASSERT_EQ(symlink("victim.pdf", (dir / "doc.pdf.qn-saving").c_str()), 0);
  ASSERT_TRUE(save_to(target, "again").ok());
  EXPECT_EQ(read_file(target), "again");
  EXPECT_EQ(read_file(dir / "victim.pdf"), "victim");
  write_file(dir / "doc.pdf.qn-saving", "stale partial");
  // With mode 0400 an ordinary user cannot open the leftover for writing, but can still remove it,
  // since that depends on the folder's permissions.
  ASSERT_EQ(chmod((dir / "doc.pdf.qn-saving").c_str(), 0400), 0);
  ASSERT_TRUE(save_to(target, "third").ok());
  EXPECT_EQ(read_file(target), "third");
  EXPECT_FALSE(exists(dir / "doc.pdf.qn-saving"));
}

TEST(SavePdf, AReplacedFileKeepsItsModeANewOneFollowsTheUmask) {
  TempDir dir;
  const std::string target = dir / "doc.pdf";
  write_file(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0600), 0);
  // A file created with 0666 under umask 022 would get 0644, so finding 0600 later shows that the
  // old file's mode was carried over. The umask is shared by the process, so the earlier value is
  // restored before any assertion can return.
  const mode_t saved = umask(022);
  CommandResult wide = save_to(target, "new");
  umask(077);
  // Nothing exists under this name, so the umask alone decides: 0666 without the 077 bits is 0600.
  CommandResult narrow = save_to(dir / "private.pdf", "new");
  umask(saved);
  ASSERT_TRUE(wide.ok() && narrow.ok());
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ASSERT_EQ(stat((dir / "private.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(SavePdf, SystemFailuresReportTheOsErrorAndKeepTheTarget) {
  TempDir dir;
  // A missing folder is not created.
  CommandResult r = save_to(dir / "no such folder/x.pdf", "x");
  EXPECT_EQ(error_of(r), os_error_message(ENOENT));
  // Checks the literal suffix as well, since the line above would still pass if os_error_message
  // itself changed its format.
  EXPECT_NE(error_of(r).find(" (os error 2)"), std::string::npos);
  EXPECT_TRUE(is_empty_dir(dir.path()));

  // The rename fails when the target is a folder with something in it: the
  // temporary file goes, the folder stays.
  ASSERT_EQ(mkdir((dir / "folder.pdf").c_str(), 0755), 0);
  write_file(dir / "folder.pdf/inside", "inside");
  r = save_to(dir / "folder.pdf", "x");
  EXPECT_EQ(error_of(r), os_error_message(EISDIR));
  EXPECT_FALSE(exists(dir / "folder.pdf.qn-saving"));
  EXPECT_EQ(read_file(dir / "folder.pdf/inside"), "inside");
}

TEST(SavePdf, AReadOnlyFolderFailsAtTheWriteAndKeepsTheTarget) {
  TempDir dir;
  // The target file itself is writable by everyone; only the folder is not.
  write_file(dir / "doc.pdf", "old");
  // Mode 0666 would let a save write into the old file directly. The expected EACCES therefore
  // shows that there is no fallback to writing in place when the temporary file cannot be created.
  ASSERT_EQ(chmod((dir / "doc.pdf").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // Root is not held back by folder permissions, so the save runs as another user; an empty result
  // means that the switch failed and the test is skipped.
  auto error = test::run_unprivileged([&] { return error_of(save_to(dir / "doc.pdf", "new")); });
  if (!error) GTEST_SKIP() << "could not switch to the unprivileged user nobody";
  EXPECT_EQ(*error, os_error_message(EACCES));
  EXPECT_NE(error->find(" (os error 13)"), std::string::npos);
  EXPECT_EQ(read_file(dir / "doc.pdf"), "old");
  EXPECT_FALSE(exists(dir / "doc.pdf.qn-saving"));
}

TEST(SavePdf, ASameFileSaveReplacesOnlyTheFileAsItWasRead) {
  TempDir dir;
  const std::string target = dir / "doc.pdf";
  ASSERT_EQ(symlink("doc.pdf", (dir / "link.pdf").c_str()), 0);
  // Shared by all saves in this test, because each step depends on the version that an earlier
  // read or save recorded.
  KnownFiles known;
  const auto save_with = [&](const std::string& path, std::string body, bool same_file) {
    CommandRequest request = save_request(percent_encode_component(path), std::move(body));
    if (same_file) request.headers.emplace_back("X-Save-Same-File", "1");
    return error_of(save_pdf(request, known));
  };
  const auto read_now = [&] {
    // The entry is keyed by the canonical path, so a save through link.pdf meets the same record
    // as one through doc.pdf. The target must exist here, as the identity is dereferenced
    // unchecked.
    known.remember(canonical_file_path(target), *identity_of_path(target));
  };

  // A file the page never read is replaced like any other.
  write_file(target, "first");
  EXPECT_EQ(save_with(target, "mine 1", true), "<ok>");
  EXPECT_EQ(read_file(target), "mine 1");

  // Read, then changed by another program: refused, through the link too,
  // until the page saves without the header (the user chose to replace it).
  write_file(target, "read by the page");
  read_now();
  write_file(target, "changed by another program");
  // The second pass also shows that a refusal leaves the recorded version alone; had it taken over
  // the changed file, the save through the link would succeed.
  for (const auto& path : {target, dir / "link.pdf"}) {
    EXPECT_EQ(save_with(path, "mine 2", true), kChangedOnDiskError) << path;
    EXPECT_EQ(read_file(target), "changed by another program");
  }
  EXPECT_EQ(save_with(target, "mine 2", false), "<ok>");
  EXPECT_EQ(read_file(target), "mine 2");

  // The host's own save is the new version the next save expects.
  EXPECT_EQ(save_with(dir / "link.pdf", "mine 3", true), "<ok>");
  // The save before went through the link and this one names the target, so the new version must
  // have been recorded for the file behind the link.
  EXPECT_EQ(save_with(target, "mine 4", true), "<ok>");
  EXPECT_EQ(read_file(target), "mine 4");
  EXPECT_FALSE(exists(target + ".qn-saving"));
}

}  // namespace
}  // namespace quellin::core
