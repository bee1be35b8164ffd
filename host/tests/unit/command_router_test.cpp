/*
 * Sends requests through serve_command and checks status, body and headers, then tests the
 * validation of the application configuration. The Router fixture holds the configuration, pending
 * files, host and known files that a command works with, so effects of one request are visible to
 * the next. LaterHost keeps the callback of a confirm dialog instead of calling it, which lets a
 * test deliver the answer after serve_command has returned. The configuration tests change one
 * field of a good configuration at a time, and compare the id check with GLib's own.
 */
#include "core/command_router.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quellin::core {
namespace {

// A window system that answers dialogs only when the test says so, to show
// that commands may answer after serve_command has returned.
class LaterHost : public BridgeHost {
 public:
  // Filled by confirm_dialog and called by the test. The other dialogs below answer at once, so
  // only this one leaves a request open.
  std::function<void(bool)> pending_confirm;
  std::string title;
  void set_title(const std::string& t) override { title = t; }
  void listen_close(bool) override {}
  void close_window() override {}
  void destroy_window() override {}
  void file_dialog(const FileDialogRequest&,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    done(std::nullopt);
  }
  void message_dialog(const MessageRequest&, std::function<void()> done) override { done(); }
  void confirm_dialog(const ConfirmRequest&, std::function<void(bool)> done) override {
    pending_confirm = std::move(done);
  }
  void launch_url(const std::string&, std::function<void(std::string)> done) override { done(""); }
  void set_print_page_size(const std::optional<PageSize>&) override {}
};

struct Router {
  AppConfig config;
  PendingFiles pending{{"/a.pdf", "b.pdf"}};
  LaterHost host;
  KnownFiles known;

  // Only these two permissions are granted, which is why destroy_window is refused in the table
  // below.
  Router() { config.permissions = {"window:set-title", "dialog:confirm"}; }

  std::optional<Response> send(const std::string& path, const std::string& body = "{}",
                               const char* origin = "quellin://localhost",
                               const std::string& method = "POST") {
    Request request;
    request.method = method;
    request.path = path;
    // A null pointer leaves the header out altogether, which is a different case from the text
    // "null" that browsers send for opaque origins.
    if (origin) request.headers.emplace_back("Origin", origin);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    // Empty on return if the command has not answered yet. The callback refers to this local, so
    // commands that answer later can't go through send(); the test for those keeps its own
    // variable.
    std::optional<Response> out;
    serve_command(std::move(request), {config, pending, host, known},
                  [&](Response response) { out = std::move(response); });
    return out;
  }
};

TEST(CommandRouter, AnswersEachRequestByOriginMethodAndName) {
  const struct {
    const char* path;
    const char* origin;
    const char* method;
    const char* body;
    int status;
    const char* answer;
  } cases[] = {
      {"/pending_files", nullptr, "POST", "{}", 403,
       "forbidden: commands are accepted from the app only"},
      {"/pending_files", "null", "POST", "{}", 403,
       "forbidden: commands are accepted from the app only"},
      {"/pending_files", "quellin://localhost.evil", "POST", "{}", 403,
       "forbidden: commands are accepted from the app only"},
      {"/pending_files", "https://example.com", "POST", "{}", 403,
       "forbidden: commands are accepted from the app only"},
      {"/pending_files", "quellin://localhost", "GET", "", 400, "commands must be sent with POST"},
      {"/no_such_command", "quellin://localhost", "POST", "{}", 400,
       "command no_such_command not found"},
      {"/bridge%2Fno_such_op", "quellin://localhost", "POST", "{}", 400,
       "command bridge/no_such_op not found"},
      {"/bridge/destroy_window", "quellin://localhost", "POST", "{}", 400,
       "destroy_window not allowed by the permission set"},
      {"/bridge/set_title", "quellin://localhost", "POST", "[1]", 400,
       "invalid arguments for set_title"},
      {"/bridge/set_title", "quellin://localhost", "POST", "{", 400,
       "invalid arguments for set_title"},
      {"/bridge/set_title", "quellin://localhost", "POST", "", 200, "null"},
      {"/bridge%2Fset_title", "quellin://localhost", "POST", "{\"title\":\"T\"}", 200, "null"},
      {"/save_pdf", "quellin://localhost", "POST", "{}", 400, "missing x-save-path header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " from " + (c.origin ? c.origin : "-"));
    Router router;
    const auto response = router.send(c.path, c.body, c.origin, c.method);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.answer);
    // Every answer to our own page names it as the allowed origin.
    if (c.status != 403) {
      EXPECT_EQ(find_header(response->headers, "Access-Control-Allow-Origin"),
                std::optional<std::string>("quellin://localhost"));
    }
  }
}

TEST(CommandRouter, PendingFilesAreHandedOutOnce) {
  Router router;
  EXPECT_EQ(router.send("/pending_files")->body, R"(["/a.pdf","b.pdf"])");
  EXPECT_EQ(router.send("/pending_files")->content_type, "application/json");
  // The first request emptied the list, so later ones get an empty array rather than an error.
  EXPECT_EQ(router.send("/pending_files")->body, "[]");
}

TEST(CommandRouter, BridgeOperationsMayAnswerLater) {
  Router router;
  std::optional<Response> out;
  Request request;
  request.method = "POST";
  request.path = "/bridge/confirm_dialog";
  // The lower-case name, unlike "Origin" in send(), shows that header names are matched without
  // regard to case.
  request.headers = {{"origin", "quellin://localhost"}};
  request.body = R"({"text":"Discard?"})";
  serve_command(std::move(request), {router.config, router.pending, router.host, router.known},
                [&](Response response) { out = std::move(response); });
  // serve_command has returned and the dialog is still open, so there must be no response yet.
  EXPECT_FALSE(out.has_value());
  ASSERT_TRUE(router.host.pending_confirm);
  router.host.pending_confirm(true);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, "true");
  EXPECT_EQ(router.send("/bridge/set_title", R"({"title":"Report.pdf"})")->body, "null");
  EXPECT_EQ(router.host.title, "Report.pdf");
}

TEST(AppConfigCheck, RefusesBadIdsUnknownPermissionsAndMalformedWindows) {
  AppConfig good = generated_config();
  // The shipped configuration has to pass by itself, otherwise the refusals below would prove
  // nothing. Each case then starts from a new copy with a single fault.
  EXPECT_TRUE(validate_config(good).ok());

  AppConfig c = good;
  c.identifier = "quellin";
  EXPECT_EQ(validate_config(c).error_message(), "\"quellin\" is not a valid application id");
  c = good;
  c.permissions.push_back("fs:write");
  EXPECT_EQ(validate_config(c).error_message(), "unknown permission \"fs:write\"");
  c = good;
  c.windows[0].width = 0;
  EXPECT_EQ(validate_config(c).error_message(), "window entry \"main\" is malformed");
  c = good;
  c.windows[0].label = "";
  EXPECT_FALSE(validate_config(c).ok());
  // No window entry passes: the setup hook reports that one itself.
  c = good;
  c.windows.clear();
  EXPECT_TRUE(validate_config(c).ok());
}

TEST(AppConfigCheck, ApplicationIdsFollowGApplicationsRule) {
  // No expected results are listed: GLib's answer is the reference for each id, so the table may
  // mix good and bad ones freely.
  const char* cases[] = {
      "app.quellin.Pdf",
      "a.b",
      "a_b.c-d",
      "A.B9",
      "quellin",
      "",
      ".a.b",
      "a.b.",
      "a..b",
      "a.9b",
      "9a.b",
      "a.b c",
      "a.b/c",
      "a.bé",
      ":1.23",
      "_a._b",
      "-a.b",
  };
  for (const char* id : cases) {
    EXPECT_EQ(is_valid_application_id(id), static_cast<bool>(g_application_id_is_valid(id))) << id;
  }
  // 256 characters in all, one more than GLib's limit of 255, though the form is otherwise valid.
  const std::string long_id = "a." + std::string(254, 'b');
  EXPECT_EQ(is_valid_application_id(long_id),
            static_cast<bool>(g_application_id_is_valid(long_id.c_str())));
  // Agreement alone would also hold if both accepted the id, so the refusal is checked separately.
  EXPECT_FALSE(is_valid_application_id(long_id));
}

}  // namespace
}  // namespace quellin::core
