#include "core/file_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellin::core {
namespace {

constexpr std::string_view kSuffix = ".qn-saving";

std::vector<std::string> touched(FolderEventKind kind, std::string_view name,
                                 std::string_view other = "") {
  std::vector<std::string> out;
  for (const auto& t : folder_event_touches(kind, "/docs", name, other, kSuffix)) {
    out.push_back(t.path + (t.own ? " own" : ""));
  }
  return out;
}

using Strings = std::vector<std::string>;

TEST(FolderEventTouches, EachKindTouchesTheNamesItChanges) {
  EXPECT_EQ(touched(FolderEventKind::Changed, "a.pdf"), Strings{"/docs/a.pdf"});
  EXPECT_EQ(touched(FolderEventKind::Deleted, "a.pdf"), Strings{"/docs/a.pdf"});
  EXPECT_EQ(touched(FolderEventKind::MovedIn, "a.pdf"), Strings{"/docs/a.pdf"});
  EXPECT_EQ(touched(FolderEventKind::Attribute, "a.pdf"), Strings{});
  // A tool's new file renamed over the old one.
  EXPECT_EQ(touched(FolderEventKind::Renamed, "a.tmp", "a.pdf"),
            (Strings{"/docs/a.tmp", "/docs/a.pdf"}));
  // Our own save's temporary file renamed over its target.
  EXPECT_EQ(touched(FolderEventKind::Renamed, "a.pdf.qn-saving", "a.pdf"),
            (Strings{"/docs/a.pdf.qn-saving", "/docs/a.pdf own"}));
  // Only the exact temporary name of that very target counts as ours.
  EXPECT_EQ(touched(FolderEventKind::Renamed, "b.pdf.qn-saving", "a.pdf"),
            (Strings{"/docs/b.pdf.qn-saving", "/docs/a.pdf"}));
  EXPECT_EQ(touched(FolderEventKind::Renamed, "a.pdf", "a.old"),
            (Strings{"/docs/a.pdf", "/docs/a.old"}));
  EXPECT_EQ(folder_event_touches(FolderEventKind::Changed, "/", "a.pdf", "", kSuffix)[0].path,
            "/a.pdf");
}

TEST(FileWatchBook, SetPathsReportsAddedAndRemovedAndKeepsStayingState) {
  FileWatchBook book;
  auto change = book.set_paths({"/a.pdf", "/b.pdf", "/a.pdf"});
  EXPECT_EQ(change.added, (Strings{"/a.pdf", "/b.pdf"}));
  EXPECT_TRUE(change.removed.empty());
  book.touch({"/a.pdf", false}, 0);
  change = book.set_paths({"/a.pdf", "/c.pdf"});
  EXPECT_EQ(change.added, Strings{"/c.pdf"});
  EXPECT_EQ(change.removed, Strings{"/b.pdf"});
  EXPECT_EQ(book.next_deadline(), 300);
  book.set_paths({});
  EXPECT_FALSE(book.next_deadline());
}

// A tool that writes in several steps, 100 ms apart: one settle, 300 ms after
// the last step.
TEST(FileWatchBook, EventsInQuickSuccessionSettleOnceAfterTheQuietPeriod) {
  FileWatchBook book(300);
  book.set_paths({"/a.pdf"});
  book.touch({"/a.pdf", false}, 1000);
  book.touch({"/a.pdf", false}, 1100);
  book.touch({"/a.pdf", false}, 1200);
  book.touch({"/elsewhere.pdf", false}, 1200);  // not watched
  EXPECT_TRUE(book.take_settled(1450).empty());
  EXPECT_EQ(book.next_deadline(), 1500);
  auto settled = book.take_settled(1500);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(settled[0].path, "/a.pdf");
  EXPECT_TRUE(settled[0].foreign);
  EXPECT_TRUE(book.take_settled(5000).empty());
  EXPECT_FALSE(book.next_deadline());
}

TEST(FileWatchBook, NewsTellsEachStateOnceAndNeverOurOwnSaveOrWhatThePageRead) {
  FileWatchBook book(300);
  book.set_paths({"/a.pdf"});
  auto settle = [&](bool own, bool exists, bool as_last_read = false) {
    book.touch({"/a.pdf", own}, 0);
    auto settled = book.take_settled(300);
    EXPECT_EQ(settled.size(), 1u);
    return book.news(settled.at(0), exists, as_last_read);
  };
  EXPECT_EQ(settle(false, true), FileNews::Changed);
  EXPECT_EQ(settle(true, true), FileNews::None);  // our own save
  EXPECT_EQ(settle(false, false), FileNews::Gone);
  EXPECT_EQ(settle(false, false), FileNews::None);    // still gone: told already
  EXPECT_EQ(settle(false, true), FileNews::Changed);  // back again

  // Our save and another program's write in the same quiet period: the other
  // program's change is news.
  book.touch({"/a.pdf", true}, 1000);
  book.touch({"/a.pdf", false}, 1100);
  auto settled = book.take_settled(2000);
  ASSERT_EQ(settled.size(), 1u);
  EXPECT_EQ(book.news(settled[0], true), FileNews::Changed);
  // A foreign event of an earlier settle does not colour the next one.
  EXPECT_EQ(settle(true, true), FileNews::None);

  // The late events of a write whose result the page has read already.
  EXPECT_EQ(settle(false, true, true), FileNews::None);
  // Moved away and back unchanged: the tab must hear that it is back.
  EXPECT_EQ(settle(false, false), FileNews::Gone);
  EXPECT_EQ(settle(false, true, true), FileNews::Changed);
  EXPECT_EQ(settle(false, true, true), FileNews::None);
}

}  // namespace
}  // namespace quellin::core
