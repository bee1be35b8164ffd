/*
 * Exercises atomic_write, and the open_saving_file and commit_saving_file pair, on real files in
 * temporary folders. The tests prepare a target, save to it directly or through links, then
 * compare bytes, mode, link text and directory listing with what was there before. Failures are
 * provoked by file permissions, a size limit, an error passed to the commit, or a change made
 * behind the writer's back. The FileIdentity returned by one save serves as the expected version
 * for the next, which is how a change by another program is noticed.
 */
#include "core/atomic_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

namespace quellin::core {
namespace {

using test::exists;
using test::read_file;
using test::TempDir;
using test::write_file;

// The group a replaced file should keep: another group than the user's own
// where the user may give files to one (root may), else the user's own.
gid_t other_group() { return geteuid() == 0 ? 65534 : getegid(); }

// Follows links, so it describes the file behind a link. The struct starts zeroed: if stat fails,
// the mode is 0 and later checks fail on a known value instead of reading garbage.
struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

// Reads the link's own text without following it. The error_code overload doesn't throw, so a link
// that was replaced by a regular file yields an empty string and then differs from the text
// recorded earlier.
std::string link_text(const std::string& path) {
  std::error_code ec;
  return std::filesystem::read_symlink(path, ec).string();
}

// Every name in `dir` and its subfolders that ends in the temporary suffix.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(kSavingSuffix)) out.push_back(e.path().string());
  }
  return out;
}

// Gives success a text of its own, so that a save which unexpectedly succeeds shows up as "<ok>"
// when compared with an error message.
std::string error_of(const Result<FileIdentity>& r) { return r ? "<ok>" : r.error_message(); }

TEST(AtomicWrite, KeepsWhatProtectsTheFileItReplaces) {
  // Each case prepares `dir`, names the path to save to and the file whose
  // bytes, mode and group must be as expected afterwards; links must still be
  // links with the same text.
  const struct {
    const char* what;
    std::function<void(const TempDir&)> prepare;
    // Differs from `file` when the save goes through a link: the path handed to atomic_write is
    // the link, while the checks look at the file it ends at.
    const char* save_to;
    const char* file;
    mode_t mode;
    bool other_group;
    std::vector<const char*> links;
  } cases[] = {
      {"a private file stays private",
       [](const TempDir& d) {
         write_file(d / "doc.pdf", "old");
         chmod((d / "doc.pdf").c_str(), 0600);
       },
       "doc.pdf",
       "doc.pdf",
       0600,
       false,
       {}},
      {"a file shared with a group keeps mode and group",
       [](const TempDir& d) {
         write_file(d / "doc.pdf", "old");
         // An owner of -1 leaves the owner unchanged, so only the group is set. A failed ASSERT
         // here leaves this lambda only; the loop below still goes on with the case.
         ASSERT_EQ(chown((d / "doc.pdf").c_str(), static_cast<uid_t>(-1), other_group()), 0);
         chmod((d / "doc.pdf").c_str(), 0640);
       },
       "doc.pdf",
       "doc.pdf",
       0640,
       true,
       {}},
      {"a link is written through; the file it names keeps its mode",
       [](const TempDir& d) {
         write_file(d / "real.pdf", "old");
         chmod((d / "real.pdf").c_str(), 0600);
         // A relative link text is resolved from the folder holding the link, not from the working
         // directory of the test.
         symlink("real.pdf", (d / "link.pdf").c_str());
       },
       "link.pdf",
       "real.pdf",
       0600,
       false,
       {"link.pdf"}},
      {"a link to a link into another folder, relative and absolute",
       [](const TempDir& d) {
         std::filesystem::create_directories(d / "a/b");
         std::filesystem::create_directories(d / "elsewhere");
         write_file(d / "elsewhere/real.pdf", "old");
         chmod((d / "elsewhere/real.pdf").c_str(), 0640);
         symlink((d / "elsewhere/real.pdf").c_str(), (d / "a/b/absolute.pdf").c_str());
         // The chain runs from a/relative.pdf to a/b/absolute.pdf, because "b/absolute.pdf" counts
         // from folder a, and from there by full path to elsewhere/real.pdf. The new bytes must
         // land in that last folder.
         symlink("b/absolute.pdf", (d / "a/relative.pdf").c_str());
       },
       "a/relative.pdf",
       "elsewhere/real.pdf",
       0640,
       false,
       {"a/relative.pdf", "a/b/absolute.pdf"}},
      {"a link to a file not there yet creates that file",
       [](const TempDir& d) { symlink("made.pdf", (d / "dangling.pdf").c_str()); },
       "dangling.pdf",
       "made.pdf",
       0666 & ~0022,
       false,
       {"dangling.pdf"}},
      {"a new file gets the usual mode",
       [](const TempDir&) {},
       "new.pdf",
       "new.pdf",
       0666 & ~0022,
       false,
       {}},
  };
  // The umask belongs to the whole process and decides the mode of new files. Fixing it at 022
  // makes the expected 0666 & ~0022 = 0644 independent of the environment; the old value is put
  // back at the end.
  const mode_t saved_umask = umask(022);
  for (const auto& c : cases) {
    TempDir dir;
    c.prepare(dir);
    std::vector<std::string> texts;
    // The texts are recorded before the save, so that the comparison afterwards shows whether a
    // link was replaced or rewritten.
    for (const char* link : c.links) texts.push_back(link_text(dir / link));

    const auto written = atomic_write(dir / c.save_to, "new bytes");
    ASSERT_TRUE(written.ok()) << c.what << ": " << error_of(written);

    EXPECT_EQ(read_file(dir / c.file), "new bytes") << c.what;
    const struct stat st = stat_of(dir / c.file);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
    // The mask 07777 drops the file type bits and keeps the permissions together with the setuid,
    // setgid and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.what;
    if (c.other_group) {
      EXPECT_EQ(st.st_gid, other_group()) << c.what;
    }
    // The returned identity must describe the file as it stands after the save, otherwise the next
    // save would take its own earlier result for a foreign change.
    EXPECT_EQ(*written, identity_of(st)) << c.what;
    for (size_t i = 0; i < c.links.size(); ++i) {
      EXPECT_EQ(link_text(dir / c.links[i]), texts[i]) << c.what << ": " << c.links[i];
    }
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << c.what;
  }
  // With a stricter umask a new file must come out as 0666 & ~0077 = 0600, which shows that the
  // mode follows the umask and is not a fixed 0644.
  umask(077);
  TempDir dir;
  ASSERT_TRUE(atomic_write(dir / "private.pdf", "x").ok());
  EXPECT_EQ(stat_of(dir / "private.pdf").st_mode & 07777, 0600u);
  umask(saved_umask);
}

TEST(AtomicWrite, RefusesWhatItMayNotWriteAndLeavesEverythingAsItWas) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // so that nobody may look inside
  write_file(dir / "read-only.pdf", "keep");
  ASSERT_EQ(chmod((dir / "read-only.pdf").c_str(), 0444), 0);
  ASSERT_EQ(symlink("read-only.pdf", (dir / "link to read-only.pdf").c_str()), 0);
  // Each link names the other. The first can be made while its target is still absent, since
  // symlink doesn't check what the text points to.
  ASSERT_EQ(symlink("loop b.pdf", (dir / "loop a.pdf").c_str()), 0);
  ASSERT_EQ(symlink("loop a.pdf", (dir / "loop b.pdf").c_str()), 0);
  ASSERT_EQ(mkdir((dir / "folder.pdf").c_str(), 0755), 0);

  const struct {
    const char* what;
    const char* save_to;
    int error;
  } cases[] = {
      {"a read-only file", "read-only.pdf", EACCES},
      {"a link to a read-only file", "link to read-only.pdf", EACCES},
      {"a loop of links", "loop a.pdf", ELOOP},
      {"a folder", "folder.pdf", EISDIR},
  };
  // Taken once, after the setup and before the first attempt. Directory iteration has no defined
  // order, so both listings are sorted before they are compared.
  const auto names_before = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      names.push_back(e.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }();
  for (const auto& c : cases) {
    // Root may write anything, yet a file nobody may write is still refused;
    // for others the system's own check refuses it.
    EXPECT_EQ(error_of(atomic_write(dir / c.save_to, "new")), os_error_message(c.error)) << c.what;
    // The result is empty when no unprivileged run took place, and the second check is then
    // skipped.
    const auto as_nobody =
        test::run_unprivileged([&] { return error_of(atomic_write(dir / c.save_to, "new")); });
    if (as_nobody) {
      EXPECT_EQ(*as_nobody, os_error_message(c.error)) << c.what << ", unprivileged";
    }
  }
  EXPECT_EQ(read_file(dir / "read-only.pdf"), "keep");
  EXPECT_EQ(stat_of(dir / "read-only.pdf").st_mode & 07777, 0444u);
  std::vector<std::string> names_after;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    names_after.push_back(e.path().string());
  }
  std::sort(names_after.begin(), names_after.end());
  EXPECT_EQ(names_after, names_before);
}

TEST(AtomicWrite, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  const std::string target = dir / "doc.pdf";
  const std::string old_bytes(1000, 'o');
  // At 65536 bytes this can't fit under the 8192 byte limit set below, while the 1000 old bytes
  // do.
  const std::string new_bytes(64 * 1024, 'n');

  // A file size limit stops the write part-way: the writer gets EFBIG (with
  // the signal ignored, as a quota or a full disk stops it with an error).
  write_file(target, old_bytes);
  // The limit is set in a child process because it would otherwise apply to every later write of
  // the test program, and a lowered hard limit can't be raised again without privilege.
  const auto limited = test::run_in_child(
      [] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {8192, 8192};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
      },
      [&] { return error_of(atomic_write(target, new_bytes)); });
  ASSERT_TRUE(limited.has_value());
  EXPECT_EQ(*limited, os_error_message(EFBIG));
  EXPECT_EQ(read_file(target), old_bytes);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});

  // A writer of the temporary file that reports a failure (a full disk, an
  // I/O error), and one that goes away without committing.
  for (const int error : {ENOSPC, EIO}) {
    auto file = open_saving_file(target);
    ASSERT_TRUE(file.ok()) << file.error_message();
    ASSERT_TRUE(exists(target + ".qn-saving"));
    // This write succeeds, so the error number passed to the commit is the only sign of failure.
    ASSERT_EQ(write(file->fd(), "partial", 7), 7);
    EXPECT_EQ(error_of(commit_saving_file(std::move(*file), error)), os_error_message(error));
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
  }
  {
    // Nothing is committed here: the object is destroyed at the closing brace, and that alone must
    // remove the temporary file.
    auto file = open_saving_file(target);
    ASSERT_TRUE(file.ok()) << file.error_message();
  }
  EXPECT_EQ(read_file(target), old_bytes);
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

TEST(AtomicWrite, ReplacesOnlyTheExpectedVersionOfTheFile) {
  TempDir dir;
  const std::string target = dir / "doc.pdf";
  // The link dangles until the loop first writes the target.
  ASSERT_EQ(symlink("doc.pdf", (dir / "link.pdf").c_str()), 0);
  const auto set_mtime = [&](time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  };

  // What another program may do to the file after it was read.
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"rewritten in place, longer", [&] { write_file(target, "theirs, longer"); }},
      {"touched only", [&] { set_mtime(2000000000); }},
      {"replaced by a rename, same size and time",
       [&] {
         // Size (7 bytes) and times are copied from the old file, so comparing those alone would
         // miss the swap; the file's identity has to differ in something else, such as its inode
         // number.
         const struct stat st = stat_of(target);
         write_file(target + ".tmp", "sameold");
         const struct timespec times[2] = {st.st_atim, st.st_mtim};
         utimensat(AT_FDCWD, (target + ".tmp").c_str(), times, 0);
         rename((target + ".tmp").c_str(), target.c_str());
       }},
      {"deleted", [&] { unlink(target.c_str()); }},
  };
  for (const auto& c : changes) {
    write_file(target, "sameold");
    // A fixed time far from the 2000000000 used by the "touched only" case keeps the two versions
    // apart whatever the clock resolution.
    set_mtime(1000000000);
    const auto read = identity_of_path(target);
    ASSERT_TRUE(read.has_value());
    c.change();
    const auto theirs = read_file(target);
    // The link must lead to the same check as the direct path. The second attempt also runs
    // against a file that the first refusal had to leave alone.
    for (const char* path : {"doc.pdf", "link.pdf"}) {
      EXPECT_EQ(error_of(atomic_write(dir / path, "mine", read)), kChangedOnDiskError)
          << c.what << " via " << path;
      EXPECT_EQ(read_file(target), theirs) << c.what;
    }
    EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{}) << c.what;
  }

  // Unchanged, the save goes ahead, and what it returns is what the next save
  // expects. A change while the bytes are written is caught before the
  // rename.
  write_file(target, "sameold");
  auto identity = identity_of_path(target);
  auto written = atomic_write(dir / "link.pdf", "mine", identity);
  ASSERT_TRUE(written.ok()) << error_of(written);
  EXPECT_EQ(read_file(target), "mine");
  written = atomic_write(target, "mine again", *written);
  ASSERT_TRUE(written.ok()) << error_of(written);
  // The expected version still matches when the temporary file is opened. The target changes only
  // afterwards, so the commit has to compare again.
  auto file = open_saving_file(target, *written);
  ASSERT_TRUE(file.ok()) << file.error_message();
  write_file(target, "theirs meanwhile");
  EXPECT_EQ(error_of(commit_saving_file(std::move(*file), 0)), kChangedOnDiskError);
  EXPECT_EQ(read_file(target), "theirs meanwhile");
  EXPECT_EQ(leftovers(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quellin::core
