#include "core/viewer_restarts.h"

#include <gtest/gtest.h>

#include <string>

namespace quellin::core {
namespace {

// Plays a history: 'L' the page finished loading, 'E' the web process ended.
// Returns what the host did at each end: 'R' reload, 'S' stop.
std::string play(const std::string& events) {
  ViewerRestarts restarts;
  std::string out;
  for (char e : events) {
    if (e == 'L') {
      restarts.page_loaded();
    } else {
      out += restarts.ended() ? 'R' : 'S';
    }
  }
  return out;
}

TEST(ViewerRestarts, GivesUpOnlyOnAProcessThatNeverLoadsThePage) {
  struct Case {
    const char* events;
    const char* expected;
  } cases[] = {
      // Never starts: three tries, then it stops.
      {"EEEE", "RRRS"},
      // Lost after loading, every time: each one is restarted.
      {"LELELELELE", "RRRRR"},
      // A load in between starts the count again.
      {"LEEELEEE", "RRRRRR"},
      {"LEEEE", "RRRS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(play(c.events), c.expected) << c.events;
  }
}

}  // namespace
}  // namespace quellin::core
