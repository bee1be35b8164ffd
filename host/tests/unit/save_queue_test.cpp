#include "core/save_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/atomic_write.h"
#include "core/percent.h"
#include "test_files.h"

namespace quellin::core {
namespace {

using test::TempDir;

// A worker that runs nothing until told: each job's work and then its
// completion run when the test steps it, as the main loop would later.
class SteppedRunner {
 public:
  WorkRunner runner() {
    return [this](std::function<void()> work, std::function<void()> done) {
      jobs_.emplace_back(std::move(work), std::move(done));
    };
  }
  size_t pending() const { return jobs_.size(); }
  // Runs queued jobs, including those they queue, until none is left.
  void drain() {
    while (!jobs_.empty()) {
      auto [work, done] = std::move(jobs_.front());
      jobs_.pop_front();
      work();
      done();
    }
  }

 private:
  std::deque<std::pair<std::function<void()>, std::function<void()>>> jobs_;
};

std::string headers_for(const std::string& target) {
  return "[[\"x-save-path\",\"" + percent_encode_component(target) + "\"]]";
}

void write_bytes(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

struct Log {
  std::vector<std::string> events;
  std::vector<SaveOpened> opened;
};

SaveQueue::OpenReply record_open(Log& log, const std::string& name) {
  return [&log, name](const SaveOpened& opened) {
    log.events.push_back("open " + name + (opened.ok ? "" : ": " + opened.error));
    log.opened.push_back(opened);
  };
}

SaveQueue::CommitReply record_commit(Log& log, const std::string& name) {
  return [&log, name](const Status& status) {
    log.events.push_back("commit " + name + (status.ok() ? "" : ": " + status.error_message()));
  };
}

TEST(SaveQueue, TakesSavesInOrderAndOpensTheNextOnlyAfterTheFrontIsCommitted) {
  TempDir dir;
  SteppedRunner worker;
  SaveQueue queue(worker.runner());
  Log log;
  queue.open(headers_for(dir / "a.pdf"), record_open(log, "a"));
  queue.open(headers_for(dir / "b.pdf"), record_open(log, "b"));
  worker.drain();
  ASSERT_EQ(log.events, std::vector<std::string>{"open a"});
  // b's temporary file does not exist until a is done.
  EXPECT_TRUE(test::exists(dir / "a.pdf.qn-saving"));
  EXPECT_FALSE(test::exists(dir / "b.pdf.qn-saving"));

  write_bytes(log.opened[0].fd, "%PDF-a");
  queue.commit(log.opened[0].token, 0, record_commit(log, "a"));
  worker.drain();
  ASSERT_EQ(log.events, (std::vector<std::string>{"open a", "commit a", "open b"}));
  EXPECT_EQ(test::read_file(dir / "a.pdf"), "%PDF-a");
  EXPECT_FALSE(test::exists(dir / "a.pdf.qn-saving"));
  EXPECT_NE(log.opened[1].token, log.opened[0].token);

  write_bytes(log.opened[1].fd, "%PDF-b");
  queue.commit(log.opened[1].token, 0, record_commit(log, "b"));
  worker.drain();
  EXPECT_EQ(log.events.back(), "commit b");
  EXPECT_EQ(test::read_file(dir / "b.pdf"), "%PDF-b");
}

TEST(SaveQueue, ARefusedOpenAnswersWithSavePdfsErrorAndTheNextSaveGoesOn) {
  TempDir dir;
  SteppedRunner worker;
  SaveQueue queue(worker.runner());
  Log log;
  queue.open("[]", record_open(log, "no header"));
  queue.open("not json", record_open(log, "garbage"));
  queue.open(headers_for(dir / "missing/x.pdf"), record_open(log, "no folder"));
  queue.open(headers_for(dir / "ok.pdf"), record_open(log, "ok"));
  worker.drain();
  ASSERT_EQ(log.events.size(), 4u);
  EXPECT_EQ(log.events[0], "open no header: missing x-save-path header");
  EXPECT_EQ(log.events[1], "open garbage: missing x-save-path header");
  EXPECT_EQ(log.events[2], "open no folder: No such file or directory (os error 2)");
  EXPECT_EQ(log.events[3], "open ok");
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(log.opened[i].fd, -1);
}

TEST(SaveQueue, OnlyTheOpenFrontSaveCanBeCommittedAndOnlyOnce) {
  TempDir dir;
  test::write_file(dir / "a.pdf", "old");
  SteppedRunner worker;
  SaveQueue queue(worker.runner());
  Log log;
  queue.open(headers_for(dir / "a.pdf"), record_open(log, "a"));
  // Before the file is open there is nothing to commit, token 0 included.
  queue.commit(0, 0, record_commit(log, "early"));
  worker.drain();
  const uint64_t token = log.opened.at(0).token;
  queue.commit(token + 1, 0, record_commit(log, "stranger"));
  write_bytes(log.opened[0].fd, "new");
  queue.commit(token, 0, record_commit(log, "a"));
  queue.commit(token, 0, record_commit(log, "again"));
  worker.drain();
  queue.commit(token, 0, record_commit(log, "after"));
  EXPECT_EQ(log.events,
            (std::vector<std::string>{"commit early: no such save", "open a",
                                      "commit stranger: no such save", "commit again: no such save",
                                      "commit a", "commit after: no such save"}));
  EXPECT_EQ(test::read_file(dir / "a.pdf"), "new");
}

TEST(SaveQueue, AFailedWriteLeavesTheTargetAndTheQueueGoesOn) {
  TempDir dir;
  test::write_file(dir / "a.pdf", "old");
  SteppedRunner worker;
  SaveQueue queue(worker.runner());
  Log log;
  queue.open(headers_for(dir / "a.pdf"), record_open(log, "a"));
  queue.open(headers_for(dir / "b.pdf"), record_open(log, "b"));
  worker.drain();
  write_bytes(log.opened[0].fd, "partial");
  queue.commit(log.opened[0].token, ENOSPC, record_commit(log, "a"));
  worker.drain();
  EXPECT_EQ(log.events, (std::vector<std::string>{"open a", "commit a: " + os_error_message(ENOSPC),
                                                  "open b"}));
  EXPECT_EQ(test::read_file(dir / "a.pdf"), "old");
}

TEST(SaveQueue, AWriterThatGoesAwayDropsItsSaveButNotOneBeingCommitted) {
  TempDir dir;
  SteppedRunner worker;
  SaveQueue queue(worker.runner());
  Log log;
  queue.open(headers_for(dir / "a.pdf"), record_open(log, "a"));
  queue.open(headers_for(dir / "b.pdf"), record_open(log, "b"));
  // Still opening: nothing is out with the writer yet, so nothing is dropped.
  queue.writer_gone();
  worker.drain();
  ASSERT_EQ(log.events, std::vector<std::string>{"open a"});
  queue.writer_gone();
  worker.drain();
  ASSERT_EQ(log.events, (std::vector<std::string>{"open a", "open b"}));
  EXPECT_FALSE(test::exists(dir / "a.pdf"));

  // A commit under way finishes although the writer has gone.
  write_bytes(log.opened[1].fd, "%PDF-b");
  queue.commit(log.opened[1].token, 0, record_commit(log, "b"));
  queue.writer_gone();
  worker.drain();
  EXPECT_EQ(log.events.back(), "commit b");
  EXPECT_EQ(test::read_file(dir / "b.pdf"), "%PDF-b");
}

TEST(SaveQueue, OutlivesItsOwnerWhileWorkIsUnderWay) {
  TempDir dir;
  SteppedRunner worker;
  Log log;
  {
    SaveQueue queue(worker.runner());
    queue.open(headers_for(dir / "a.pdf"), record_open(log, "a"));
  }
  EXPECT_EQ(worker.pending(), 1u);
  worker.drain();
  EXPECT_EQ(log.events, std::vector<std::string>{"open a"});
}

}  // namespace
}  // namespace quellin::core
