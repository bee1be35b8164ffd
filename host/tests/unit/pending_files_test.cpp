#include "core/pending_files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace quellin::core {
namespace {

using Paths = std::vector<std::string>;

TEST(PendingFiles, TakeAllReturnsEverythingInArrivalOrderOnce) {
  PendingFiles pending({"/a.pdf", "b.pdf"});
  pending.append({"/c.pdf"});
  pending.append({});
  pending.append({"/a.pdf", "/d.pdf"});
  EXPECT_FALSE(pending.empty());
  EXPECT_EQ(pending.take_all(), (Paths{"/a.pdf", "b.pdf", "/c.pdf", "/a.pdf", "/d.pdf"}));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(pending.take_all(), Paths{});
  pending.append({"/e.pdf"});
  EXPECT_EQ(pending.take_all(), Paths{"/e.pdf"});
  EXPECT_EQ(PendingFiles().take_all(), Paths{});
}

TEST(PendingFiles, SnapshotLeavesTheQueueAndTheScriptListsItAsAsciiJson) {
  PendingFiles pending({"/a.pdf"});
  pending.append({"/b c.pdf"});
  EXPECT_EQ(pending.snapshot(), (Paths{"/a.pdf", "/b c.pdf"}));
  EXPECT_EQ(pending.take_all(), (Paths{"/a.pdf", "/b c.pdf"}));

  EXPECT_EQ(launch_files_script({"/x/\"q\"\\.pdf", "/r\u00e9sum\u00e9\u2028\n.pdf"}),
            "Object.defineProperty(window, '__quellinLaunchFiles', { value: Object.freeze("
            R"(["/x/\"q\"\\.pdf","/r\u00e9sum\u00e9\u2028\n.pdf"])"
            ") });");
  EXPECT_EQ(launch_files_script({"/ok.pdf", std::string("/bad\xff.pdf")}), "");
}

// Two producers append numbered batches while the main thread drains as fast
// as it can. Every path must come out exactly once, each producer's paths in
// the order it appended them, and each batch in one piece.
TEST(PendingFiles, ConcurrentAppendsAndDrainsLoseAndDuplicateNothing) {
  constexpr int kBatches = 2000;
  PendingFiles pending({"initial"});
  std::atomic<int> running{2};
  auto producer = [&](char name) {
    for (int batch = 0; batch < kBatches; ++batch) {
      Paths paths;
      for (int item = 0; item <= batch % 3; ++item) {
        paths.push_back(std::string(1, name) + "/" + std::to_string(batch) + "/" +
                        std::to_string(item));
      }
      pending.append(paths);
    }
    running.fetch_sub(1);
  };
  std::thread first(producer, 'a');
  std::thread second(producer, 'b');

  Paths drained;
  int non_empty_drains = 0;
  for (;;) {
    const bool finished = running.load() == 0;
    Paths taken = pending.take_all();
    non_empty_drains += taken.empty() ? 0 : 1;
    drained.insert(drained.end(), taken.begin(), taken.end());
    if (finished) {
      break;  // Everything appended before `finished` was seen is in `taken`.
    }
  }
  first.join();
  second.join();
  EXPECT_EQ(pending.take_all(), Paths{});
  EXPECT_GE(non_empty_drains, 1);

  ASSERT_FALSE(drained.empty());
  EXPECT_EQ(drained.front(), "initial");
  // Rebuild each producer's sequence from the drained list and compare it with
  // what it appended; a batch split by another append would show up as a
  // foreign path between the items of one batch.
  Paths expected_a, expected_b, seen_a, seen_b;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int item = 0; item <= batch % 3; ++item) {
      const std::string suffix = "/" + std::to_string(batch) + "/" + std::to_string(item);
      expected_a.push_back("a" + suffix);
      expected_b.push_back("b" + suffix);
    }
  }
  for (size_t i = 1; i < drained.size(); ++i) {
    const std::string& path = drained[i];
    (path[0] == 'a' ? seen_a : seen_b).push_back(path);
    const bool continues_batch = path.back() != '0';
    if (continues_batch) {
      ASSERT_EQ(drained[i - 1][0], path[0]) << "batch split at " << path;
    }
  }
  EXPECT_EQ(seen_a, expected_a);
  EXPECT_EQ(seen_b, expected_b);
  EXPECT_EQ(drained.size(), 1 + expected_a.size() + expected_b.size());
}

}  // namespace
}  // namespace quellin::core
