/*
 * Checks three policies: which URLs the page may navigate to, which ones may go to the opener, and
 * which bridge operations a permission list grants. The two URL tests run rows of a table through
 * one predicate and print the URL on a mismatch. The permission tests pass an AppConfig to
 * bridge_op_permitted, first with a hand-built list and then with generated_config(), so a change
 * to the shipped window, name or version has to be matched here.
 */
#include "core/navigation.h"

#include <gtest/gtest.h>

#include <string>

#include "core/bridge_ops.h"
#include "core/config.h"

namespace quellin::core {
namespace {

// The scheme is compared whole and without regard to case: quellin-file and quellin-ipc share its
// beginning but are refused, as is a bare "quellin" without a colon.
TEST(NavigationGuard, KeepsThePageOnTheAppScheme) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"quellin://localhost/web/viewer.html", true},
      {"quellin://localhost/web/viewer.html#page=3", true},
      {"QUELLIN://localhost/web/viewer.html", true},
      {"https://example.com/", false},
      {"http://localhost/web/viewer.html", false},  // same host, other scheme
      {"file:///etc/passwd", false},
      {"quellin-file://localhost/%2Ftmp%2Fa.pdf", false},
      {"quellin-ipc://localhost/save_pdf", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"quellin", false},
      {"", false},
      {"/web/viewer.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(navigation_allowed(c.url), c.allowed) << c.url;
}

TEST(UrlOpener, AdmitsOnlyWebMailAndPhoneLinks) {
  const struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/download.html", true},
      {"HTTP://example.com", true},
      {"mailto:ann@example.com", true},
      {"tel:+4912345", true},
      {"ftp://example.com/file", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:example.com", false},
      {"https://", false},
      {"mailto:", false},
      {"quellin://localhost/web/viewer.html", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(opener_allows(c.url), c.allowed) << c.url;
}

TEST(BridgePermissions, FollowTheConfiguredSet) {
  AppConfig config;
  config.permissions = {"dialog:open", "window:set-title"};
  EXPECT_TRUE(bridge_op_permitted(config, "open_dialog"));
  EXPECT_TRUE(bridge_op_permitted(config, "set_title"));
  EXPECT_FALSE(bridge_op_permitted(config, "save_dialog"));
  EXPECT_FALSE(bridge_op_permitted(config, "open_url"));
  // Listening for close requests and drops is always granted.
  EXPECT_TRUE(bridge_op_permitted(config, "listen_close"));
  // Unknown operation names are denied, so a new operation needs its own mapping to a permission.
  EXPECT_FALSE(bridge_op_permitted(config, "no_such_op"));
  EXPECT_FALSE(is_known_permission(""));
  EXPECT_FALSE(is_known_permission("fs:write"));
}

TEST(BridgePermissions, ShippedConfigurationGrantsExactlyTheBridgeOperations) {
  const AppConfig& config = generated_config();
  for (const char* op : {"open_dialog", "save_dialog", "message_dialog", "confirm_dialog",
                         "open_url", "set_title", "close_window", "destroy_window"}) {
    EXPECT_TRUE(bridge_op_permitted(config, op)) << op;
  }
  for (const auto& permission : config.permissions) EXPECT_TRUE(is_known_permission(permission));
  // Stops the test here on a mismatch, because the next lines index windows[0].
  ASSERT_EQ(config.windows.size(), 1u);
  EXPECT_EQ(config.windows[0].label, "main");
  EXPECT_EQ(config.windows[0].width, 1100);
  EXPECT_EQ(config.windows[0].height, 800);
  EXPECT_EQ(config.product_name, "Quellin PDF");
  EXPECT_EQ(config.version, "1.4.1");
}

}  // namespace
}  // namespace quellin::core
