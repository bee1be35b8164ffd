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

// A queue over a temporary folder whose replies are logged in order, as
// "open NAME", "commit NAME" or either with ": ERROR".
class SaveQueueTest : public ::testing::Test {
 protected:
  TempDir dir;
  SteppedRunner worker;
  SaveQueue queue{worker.runner()};
  std::vector<std::string> events;
  std::vector<SaveOpened> opened;

  // Queues a save of NAME.pdf in the folder.
  void open(const std::string& name) { open_with(headers_for(dir / (name + ".pdf")), name); }
  void open_with(const std::string& headers_json, const std::string& name) {
    queue.open(headers_json, [this, name](const SaveOpened& answer) {
      events.push_back("open " + name + (answer.ok ? "" : ": " + answer.error));
      opened.push_back(answer);
    });
  }
  void commit(uint64_t token, int write_error, const std::string& name) {
    queue.commit(token, write_error, [this, name](const Status& status) {
      events.push_back("commit " + name + (status.ok() ? "" : ": " + status.error_message()));
    });
  }
  // Writes `bytes` into the temporary file of the `index`th opened save and
  // commits it.
  void write_and_commit(size_t index, const std::string& bytes, const std::string& name) {
    write_bytes(opened.at(index).fd, bytes);
    commit(opened.at(index).token, 0, name);
  }
};

using Events = std::vector<std::string>;

TEST_F(SaveQueueTest, TakesSavesInOrderAndOpensTheNextOnlyAfterTheFrontIsCommitted) {
  open("a");
  open("b");
  worker.drain();
  ASSERT_EQ(events, Events{"open a"});
  // b's temporary file does not exist until a is done.
  EXPECT_TRUE(test::exists(dir / "a.pdf.qn-saving"));
  EXPECT_FALSE(test::exists(dir / "b.pdf.qn-saving"));

  write_and_commit(0, "%PDF-a", "a");
  worker.drain();
  ASSERT_EQ(events, (Events{"open a", "commit a", "open b"}));
  EXPECT_EQ(test::read_file(dir / "a.pdf"), "%PDF-a");
  EXPECT_FALSE(test::exists(dir / "a.pdf.qn-saving"));
  EXPECT_NE(opened[1].token, opened[0].token);

  write_and_commit(1, "%PDF-b", "b");
  worker.drain();
  EXPECT_EQ(events.back(), "commit b");
  EXPECT_EQ(test::read_file(dir / "b.pdf"), "%PDF-b");
}

TEST_F(SaveQueueTest, ARefusedOpenAnswersWithSavePdfsErrorAndTheNextSaveGoesOn) {
  open_with("[]", "no header");
  open_with("not json", "garbage");
  open_with(headers_for(dir / "missing/x.pdf"), "no folder");
  open("ok");
  worker.drain();
  EXPECT_EQ(events, (Events{"open no header: missing x-save-path header",
                            "open garbage: missing x-save-path header",
                            "open no folder: No such file or directory (os error 2)", "open ok"}));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(opened[i].fd, -1);
}

TEST_F(SaveQueueTest, OnlyTheOpenFrontSaveCanBeCommittedAndOnlyOnce) {
  test::write_file(dir / "a.pdf", "old");
  open("a");
  // Before the file is open there is nothing to commit, token 0 included.
  commit(0, 0, "early");
  worker.drain();
  const uint64_t token = opened.at(0).token;
  commit(token + 1, 0, "stranger");
  write_and_commit(0, "new", "a");
  commit(token, 0, "again");
  worker.drain();
  commit(token, 0, "after");
  EXPECT_EQ(events,
            (Events{"commit early: no such save", "open a", "commit stranger: no such save",
                    "commit again: no such save", "commit a", "commit after: no such save"}));
  EXPECT_EQ(test::read_file(dir / "a.pdf"), "new");
}

TEST_F(SaveQueueTest, AFailedWriteLeavesTheTargetAndTheQueueGoesOn) {
  test::write_file(dir / "a.pdf", "old");
  open("a");
  open("b");
  worker.drain();
  write_bytes(opened[0].fd, "partial");
  commit(opened[0].token, ENOSPC, "a");
  worker.drain();
  EXPECT_EQ(events, (Events{"open a", "commit a: " + os_error_message(ENOSPC), "open b"}));
  EXPECT_EQ(test::read_file(dir / "a.pdf"), "old");
}

TEST_F(SaveQueueTest, AWriterThatGoesAwayDropsItsSaveButNotOneBeingCommitted) {
  open("a");
  open("b");
  // Still opening: nothing is out with the writer yet, so nothing is dropped.
  queue.writer_gone();
  worker.drain();
  ASSERT_EQ(events, Events{"open a"});
  queue.writer_gone();
  worker.drain();
  ASSERT_EQ(events, (Events{"open a", "open b"}));
  EXPECT_FALSE(test::exists(dir / "a.pdf"));

  // A commit under way finishes although the writer has gone.
  write_and_commit(1, "%PDF-b", "b");
  queue.writer_gone();
  worker.drain();
  EXPECT_EQ(events.back(), "commit b");
  EXPECT_EQ(test::read_file(dir / "b.pdf"), "%PDF-b");
  // The save that was dropped left no temporary file.
  EXPECT_FALSE(test::exists(dir / "a.pdf.qn-saving"));
}

TEST(SaveQueue, ASaveOverThePagesDocumentReplacesOnlyTheFileAsItWasRead) {
  TempDir dir;
  const std::string target = dir / "a.pdf";
  const std::string same_file = "[[\"x-save-path\",\"" + percent_encode_component(target) +
                                "\"],[\"x-save-same-file\",\"1\"]]";
  SteppedRunner worker;
  KnownFiles known;
  SaveQueue queue(worker.runner(), &known);
  std::vector<std::string> events;
  std::vector<SaveOpened> opened;
  auto on_open = [&](const std::string& name) {
    return [&events, &opened, name](const SaveOpened& answer) {
      events.push_back("open " + name + (answer.ok ? "" : ": " + answer.error));
      opened.push_back(answer);
    };
  };
  test::write_file(target, "as read");
  known.remember(canonical_file_path(target), *identity_of_path(target));
  test::write_file(target, "another program's");
  queue.open(same_file, on_open("changed"));
  worker.drain();
  EXPECT_EQ(events.back(), "open changed: " + std::string(kChangedOnDiskError));
  EXPECT_EQ(test::read_file(target), "another program's");

  // Without the header it is replaced, and the written file is what the next
  // same-file save expects.
  queue.open(headers_for(target), on_open("replace"));
  worker.drain();
  write_bytes(opened.back().fd, "mine");
  queue.commit(opened.back().token, 0, [&events](const Status& status) {
    events.push_back(std::string("commit replace") +
                     (status.ok() ? "" : ": " + status.error_message()));
  });
  worker.drain();
  EXPECT_EQ(events.back(), "commit replace");
  queue.open(same_file, on_open("again"));
  worker.drain();
  EXPECT_EQ(events.back(), "open again");
  EXPECT_EQ(known.find(canonical_file_path(target)), identity_of_path(target));
}

TEST(SaveQueue, OutlivesItsOwnerWhileWorkIsUnderWay) {
  TempDir dir;
  SteppedRunner worker;
  std::vector<std::string> events;
  {
    SaveQueue queue(worker.runner());
    queue.open(headers_for(dir / "a.pdf"),
               [&events](const SaveOpened& answer) { events.push_back(answer.ok ? "open" : ""); });
  }
  EXPECT_EQ(worker.pending(), 1u);
  worker.drain();
  EXPECT_EQ(events, std::vector<std::string>{"open"});
}

}  // namespace
}  // namespace quellin::core
