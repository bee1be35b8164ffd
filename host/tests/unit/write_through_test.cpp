#include "base/write_through.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/vfs.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "test_files.h"

namespace quellin {
namespace {

using test::read_file;
using test::TempDir;

// Bytes in which every page differs from the next, so a page written twice,
// shifted or left out shows.
std::string pattern(size_t size) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

// Whether files in `dir` take direct writes at all.
bool takes_direct_writes(const std::string& dir) {
  const std::string probe = dir + "/probe";
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_DIRECT, 0600);
  if (fd < 0) return false;
  void* page = std::aligned_alloc(kWriteThroughAlign, kWriteThroughAlign);
  const bool ok = write(fd, page, kWriteThroughAlign) == static_cast<ssize_t>(kWriteThroughAlign);
  std::free(page);
  close(fd);
  unlink(probe.c_str());
  return ok;
}

// Whether the folder's files live in memory, in the page cache itself.
bool in_memory(const std::string& dir) {
  struct statfs fs;
  return statfs(dir.c_str(), &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

// How many of the file's pages are in the page cache.
size_t cached_pages(const std::string& path, size_t size) {
  const int fd = open(path.c_str(), O_RDONLY);
  void* map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return SIZE_MAX;
  const size_t pages = (size + getpagesize() - 1) / getpagesize();
  std::vector<unsigned char> in_core(pages);
  size_t cached = SIZE_MAX;
  if (mincore(map, size, in_core.data()) == 0) {
    cached = 0;
    for (const unsigned char page : in_core) cached += page & 1;
  }
  munmap(map, size);
  return cached;
}

TEST(WriteThrough, WritesEveryByteWhateverTheSizeAlignmentAndFileSystem) {
  TempDir dir;
  // The folder of the tests and, where there is one, a memory file system.
  std::vector<std::string> folders = {dir.path()};
  char shm[] = "/dev/shm/quellin-test-XXXXXX";
  if (mkdtemp(shm)) folders.push_back(shm);
  const size_t sizes[] = {0,
                          1,
                          kWriteThroughAlign - 1,
                          kWriteThroughFrom - 1,
                          kWriteThroughFrom,
                          kWriteThroughFrom + kWriteThroughAlign + 1,
                          3 * kWriteThroughChunk + kWriteThroughFrom + 5};
  // Where the bytes start relative to a page: the direct path copies the
  // unaligned ones through an aligned buffer.
  const size_t starts[] = {0, 1, 512};
  const std::string bytes = pattern(sizes[std::size(sizes) - 1]);
  // Room for the largest size from the last start, in whole pages.
  const size_t room = (bytes.size() / kWriteThroughAlign + 2) * kWriteThroughAlign;
  auto* block = static_cast<char*>(std::aligned_alloc(kWriteThroughAlign, room));
  std::unique_ptr<char, decltype(&std::free)> owner(block, &std::free);

  for (const auto& folder : folders) {
    // Past the page cache only where there is a disk to write to.
    const bool direct = takes_direct_writes(folder) && !in_memory(folder);
    for (const size_t size : sizes) {
      for (const size_t start : starts) {
        SCOPED_TRACE(folder + ", " + std::to_string(size) + " bytes from offset " +
                     std::to_string(start) + (direct ? ", direct writes" : ""));
        std::memcpy(block + start, bytes.data(), size);
        const std::string path = folder + "/out.pdf";
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write_new_file(fd, block + start, size), 0);
        // The descriptor is as it was handed over.
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_DIRECT, 0);
        close(fd);
        EXPECT_TRUE(read_file(path) == bytes.substr(0, size));
        if (direct && size >= kWriteThroughFrom) {
          // Only the last partial page went through the page cache (reading
          // the file above filled it again, so look at a fresh copy).
          unlink(path.c_str());
          const int again = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
          ASSERT_GE(again, 0);
          EXPECT_EQ(write_new_file(again, block + start, size), 0);
          close(again);
          EXPECT_LE(cached_pages(path, size), 1u);
        }
        unlink(path.c_str());
      }
    }
    if (folder != dir.path()) rmdir(folder.c_str());
  }
}

TEST(WriteThrough, ReportsAnErrorPartWayThroughTheDirectPart) {
  // A file size limit stops the write in the middle of the direct part; the
  // writer gets EFBIG (with the signal ignored, as a quota or a full disk
  // stops it with an error).
  TempDir dir;
  const std::string path = dir / "out.pdf";
  const std::string bytes = pattern(2 * kWriteThroughFrom);
  const auto error = test::run_in_child(
      [] {
        signal(SIGXFSZ, SIG_IGN);
        const rlim_t at = kWriteThroughFrom + 12345;
        const struct rlimit limit = {at, at};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
      },
      [&] {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const int result = write_new_file(fd, bytes.data(), bytes.size());
        close(fd);
        return std::to_string(result);
      });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(*error, std::to_string(EFBIG));
}

}  // namespace
}  // namespace quellin
