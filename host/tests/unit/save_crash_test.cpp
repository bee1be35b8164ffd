#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>

#include "core/atomic_write.h"
#include "test_files.h"

namespace quellin::core {
namespace {

using Clock = std::chrono::steady_clock;

// Distinct contents of distinct sizes, so a mix of the two or a cut-off copy
// of either cannot pass for one of them.
std::string pattern(char tag, size_t size) {
  std::string s(size, tag);
  for (size_t i = 0; i < size; i += 4096) s[i] = static_cast<char>('0' + (i / 4096) % 10);
  return s;
}

// Puts the old file in place and on disk, so that every save starts from the
// same state and the calibrated duration holds for the trials.
void put_old_file(const std::string& target, const std::string& bytes) {
  test::write_file(target, bytes);
  int fd = open(target.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fsync(fd);
  close(fd);
}

// Saves in a child process; returns its pid.
pid_t start_save(const std::string& target, const std::string& bytes) {
  pid_t pid = fork();
  if (pid == 0) _exit(atomic_write(target, bytes).ok() ? 0 : 1);
  return pid;
}

TEST(SaveCrash, AKilledSaveLeavesTheTargetWhollyOldOrWhollyNew) {
  test::TempDir dir;
  const std::string target = dir / "document.pdf";
  const std::string old_bytes = pattern('o', 20 * 1024 * 1024 + 123);
  const std::string new_bytes = pattern('n', 24 * 1024 * 1024 + 7);

  // One undisturbed save tells how long a save takes on this disk, so the
  // kills can be spread over its whole course (creating, writing, flushing,
  // renaming, flushing the folder).
  put_old_file(target, old_bytes);
  const auto start = Clock::now();
  pid_t pid = start_save(target, new_bytes);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto save_time = Clock::now() - start;
  ASSERT_EQ(test::read_file(target), new_bytes);

  std::mt19937_64 rng(std::random_device{}());
  constexpr int kTrials = 30;
  int old_count = 0, new_count = 0, killed = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    put_old_file(target, old_bytes);
    const auto delay = std::chrono::duration_cast<Clock::duration>(
        save_time * std::uniform_real_distribution<double>(0.0, 1.5)(rng));
    const auto deadline = Clock::now() + delay;
    pid = start_save(target, new_bytes);
    // Until the kill, anyone looking at the target sees one of the two sizes.
    while (Clock::now() < deadline) {
      struct stat st;
      ASSERT_EQ(stat(target.c_str(), &st), 0) << "the target vanished during the save";
      const auto size = static_cast<size_t>(st.st_size);
      ASSERT_TRUE(size == old_bytes.size() || size == new_bytes.size())
          << "partial target of " << size << " bytes seen in trial " << trial;
      usleep(200);
    }
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killed;

    const auto now = test::read_file(target);
    ASSERT_TRUE(now.has_value()) << "the target is gone after trial " << trial;
    if (*now == old_bytes) {
      ++old_count;
    } else if (*now == new_bytes) {
      ++new_count;
    } else {
      FAIL() << "trial " << trial << " left a target of " << now->size()
             << " bytes that is neither the old nor the new file";
    }
  }
  // How the kills fell is recorded for the reader; only the outcome above is
  // asserted, since where a kill lands depends on the machine's timing.
  RecordProperty("old", old_count);
  RecordProperty("new", new_count);
  RecordProperty("killed_mid_save", killed);
  std::printf("crash trials: %d, target old %d, new %d, killed before finishing %d\n", kTrials,
              old_count, new_count, killed);
}

}  // namespace
}  // namespace quellin::core
