#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "core/file_server.h"
#include "core/percent.h"
#include "test_files.h"

namespace quellin::core {
namespace {

// A folder in scope is swapped, over and over, with a link into a hidden
// folder that holds a file of the same name. Whatever the timing, a request
// for the file in the normal folder must never be answered with the hidden
// file's bytes: the scope is checked on the file actually opened.
TEST(FileServerRace, AFolderSwappedForALinkNeverServesAFileOutsideTheScope) {
  test::TempDir dir;
  ASSERT_EQ(mkdir((dir / "docs").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / ".secret").c_str(), 0755), 0);
  test::write_file(dir / "docs/a.pdf", "%PDF-public");
  test::write_file(dir / ".secret/a.pdf", "%PDF-secret");
  ASSERT_EQ(symlink(".secret", (dir / "swap").c_str()), 0);

  std::atomic<bool> stop = false;
  std::atomic<long> swaps = 0;
  std::thread swapper([&] {
    // One atomic exchange of the two names: "docs" is the real folder or the
    // link, never missing.
    while (!stop) {
      if (renameat2(AT_FDCWD, (dir / "docs").c_str(), AT_FDCWD, (dir / "swap").c_str(),
                    RENAME_EXCHANGE) == 0) {
        ++swaps;
      }
    }
  });

  const FileServerOptions options{FileScope{{"**"}, {}}, "quellin://localhost", nullptr};
  Request request;
  request.path = "/" + percent_encode_component(dir / "docs/a.pdf");
  int served = 0, refused = 0, leaked = 0, other = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline && leaked == 0) {
    const Response r = serve_file(request, options);
    if (r.status == 200 && r.body == "%PDF-public") {
      ++served;
    } else if (r.status == 200) {
      ++leaked;
    } else if (r.status == 403) {
      ++refused;
    } else {
      ++other;  // the file vanished between the check and the open: 404
    }
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(leaked, 0) << "the hidden folder's file was served (after " << served
                       << " good answers and " << refused << " refusals)";
  // Both outcomes happened, so the loop really raced the swaps.
  EXPECT_GT(served, 0);
  EXPECT_GT(refused, 0);
  EXPECT_GT(swaps.load(), 1000);
  RecordProperty("served", served);
  RecordProperty("refused", refused);
  RecordProperty("vanished", other);
}

}  // namespace
}  // namespace quellin::core
