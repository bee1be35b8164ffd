/*
 * Runs bridge operations by name against a fake window system and checks both what the host was
 * asked and what the page gets back. The helper run() passes JSON arguments and a configuration to
 * run_bridge_op and turns the answer into a short text that tables can compare. RecordingHost
 * answers each dialog before its method returns, so a result is ready when run() ends. The
 * remaining tests call the helper functions for patterns, start folders and author names directly,
 * and check the operation table itself.
 */
#include "core/bridge_ops.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test_files.h"

namespace quellin::core {
namespace {

using nlohmann::json;

// Records what the operations ask of the window system and answers with the
// values set up by the test.
class RecordingHost : public BridgeHost {
 public:
  // One entry per host call, in order. Comparing the whole list also proves that nothing else was
  // asked, and an empty list that the host was not reached.
  std::vector<std::string> calls;
  // This and the next two keep only the latest request of their kind; a later dialog on the same
  // host overwrites them.
  std::optional<FileDialogRequest> file_request;
  std::optional<MessageRequest> message;
  std::optional<ConfirmRequest> confirm;
  // Left unset it stands for a cancelled dialog, which is not the same as an empty list of paths.
  std::optional<std::vector<std::string>> chosen;  // file dialog answer
  bool confirmed = false;
  // Passed on as the launch result; the empty default leads to "ok null" in the open_url case
  // below.
  std::string launch_error;

  void set_title(const std::string& title) override { calls.push_back("set_title " + title); }
  void listen_close(bool listening) override {
    calls.push_back(listening ? "listen_close on" : "listen_close off");
  }
  void close_window() override { calls.push_back("close_window"); }
  void destroy_window() override { calls.push_back("destroy_window"); }
  void file_dialog(const FileDialogRequest& request,
                   std::function<void(std::optional<std::vector<std::string>>)> done) override {
    calls.push_back("file_dialog");
    file_request = request;
    done(chosen);
  }
  void message_dialog(const MessageRequest& request, std::function<void()> done) override {
    calls.push_back("message_dialog");
    message = request;
    done();
  }
  void confirm_dialog(const ConfirmRequest& request, std::function<void(bool)> done) override {
    calls.push_back("confirm_dialog");
    confirm = request;
    done(confirmed);
  }
  void launch_url(const std::string& url, std::function<void(std::string)> done) override {
    calls.push_back("launch_url " + url);
    done(launch_error);
  }
  void set_print_page_size(const std::optional<PageSize>& size) override {
    // The casts cut off fractions, so the recorded text holds whole numbers such as 595x420.
    calls.push_back(size ? "print_page_size " + std::to_string(static_cast<int>(size->width)) +
                               "x" + std::to_string(static_cast<int>(size->height))
                         : "print_page_size none");
  }
};

// Collects the permissions from the operation table itself, so an operation added there is allowed
// here without a change to the tests. Operations that need no permission contribute nothing.
AppConfig all_permissions() {
  AppConfig config;
  config.product_name = "Quellin PDF";
  for (const auto& op : bridge_ops()) {
    if (!op.permission.empty()) config.permissions.emplace_back(op.permission);
  }
  return config;
}

// Runs an operation and returns its result as "ok <json>" or "error <text>",
// or "pending" when it has not answered.
std::string run(RecordingHost& host, const std::string& op, const json& args,
                const AppConfig& config = all_permissions()) {
  // The callback captures these locals by reference, so the host has to answer before run()
  // returns, as RecordingHost does. Without an answer the text stays "pending".
  std::string out = "pending";
  int answers = 0;
  run_bridge_op(host, config, op, args, [&](CommandResult result) {
    ++answers;
    out = result ? "ok " + result->dump() : "error " + result.error_message();
  });
  // Zero answers are accepted here and show as "pending" in the result; only a second answer is an
  // error.
  EXPECT_LE(answers, 1) << op << " answered twice";
  return out;
}

TEST(BridgeOps, EachOperationAsksTheWindowSystemAndAnswersThePage) {
  // Arguments of the wrong type or absent count as empty: a title of 7 reaches the host as
  // "set_title " with nothing after the space, and a missing "listening" means off. Refused URLs
  // have an empty call list, so they must be stopped before the host is asked.
  const struct {
    const char* op;
    json args;
    std::vector<std::string> calls;
    std::string result;
  } cases[] = {
      {"set_title",
       {{"title", "a.pdf — Quellin PDF"}},
       {"set_title a.pdf — Quellin PDF"},
       "ok null"},
      {"set_title", {{"title", 7}}, {"set_title "}, "ok null"},
      {"listen_close", {{"listening", true}}, {"listen_close on"}, "ok null"},
      {"listen_close", json::object(), {"listen_close off"}, "ok null"},
      {"close_window", json::object(), {"close_window"}, "ok null"},
      {"destroy_window", json::object(), {"destroy_window"}, "ok null"},
      {"open_url",
       {{"url", "https://example.com/"}},
       {"launch_url https://example.com/"},
       "ok null"},
      {"open_url",
       {{"url", "ftp://example.com/"}},
       {},
       "error Not allowed to open url ftp://example.com/"},
      {"open_url", json::object(), {}, "error Not allowed to open url "},
      {"message_dialog", {{"text", "Hi"}}, {"message_dialog"}, "ok null"},
      {"confirm_dialog", {{"text", "Discard?"}}, {"confirm_dialog"}, "ok false"},
      {"print_page_size",
       {{"rule", "@page { size: 595pt 420pt;}"}},
       {"print_page_size 595x420"},
       "ok null"},
      // A rule without a size forgets the last one and says so.
      {"print_page_size",
       {{"rule", "@page { size: auto;}"}},
       {"print_page_size none"},
       "error no page size in @page { size: auto;}"},
      {"print_page_size", json::object(), {"print_page_size none"}, "error no page size in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args.dump());
    // A fresh host per case keeps the recorded calls of one row out of the next.
    RecordingHost host;
    EXPECT_EQ(run(host, c.op, c.args), c.result);
    EXPECT_EQ(host.calls, c.calls);
  }
}

TEST(BridgeOps, DialogsTakeDefaultsFromTheConfigurationAndMapTheirKinds) {
  RecordingHost host;
  // No title is given, so the product name from the configuration must appear instead.
  run(host, "message_dialog", {{"text", "Saved"}, {"kind", "error"}});
  ASSERT_TRUE(host.message);
  EXPECT_EQ(host.message->title, "Quellin PDF");
  EXPECT_EQ(host.message->kind, MessageKind::Error);

  host.confirmed = true;
  EXPECT_EQ(run(host, "confirm_dialog",
                {{"text", "Discard changes?"},
                 {"title", "T"},
                 {"kind", "warning"},
                 {"okLabel", "Discard"}}),
            "ok true");
  ASSERT_TRUE(host.confirm);
  EXPECT_EQ(host.confirm->title, "T");
  EXPECT_EQ(host.confirm->kind, MessageKind::Warning);
  EXPECT_EQ(host.confirm->ok_label, "Discard");
  EXPECT_EQ(host.confirm->cancel_label, "Cancel");

  // An unlisted kind such as "question" falls back to Info, and without okLabel the button reads
  // "Ok" rather than keeping "Discard" from the previous request.
  run(host, "confirm_dialog", {{"text", "?"}, {"kind", "question"}});
  EXPECT_EQ(host.confirm->ok_label, "Ok");
  EXPECT_EQ(host.confirm->kind, MessageKind::Info);
}

TEST(BridgeOps, FileDialogsAnswerOnePathAListOrNull) {
  using Paths = std::optional<std::vector<std::string>>;
  using List = std::vector<std::string>;
  const struct {
    const char* op;
    json args;
    // Cancelled and empty answers part ways only with "multiple": no value gives null in either
    // mode, while an empty list gives null for a single choice and [] for several.
    Paths chosen;
    std::string result;
  } cases[] = {
      {"open_dialog", json::object(), std::nullopt, "ok null"},
      {"open_dialog", json::object(), Paths(List{"/a.pdf"}), "ok \"/a.pdf\""},
      {"open_dialog", json::object(), Paths(List{}), "ok null"},
      {"open_dialog",
       {{"multiple", true}},
       Paths(List{"/a.pdf", "/b.pdf"}),
       "ok [\"/a.pdf\",\"/b.pdf\"]"},
      {"open_dialog", {{"multiple", true}}, Paths(List{}), "ok []"},
      {"open_dialog", {{"multiple", true}}, std::nullopt, "ok null"},
      {"save_dialog", json::object(), Paths(List{"/c.pdf"}), "ok \"/c.pdf\""},
      {"save_dialog", json::object(), std::nullopt, "ok null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.args.dump());
    RecordingHost host;
    host.chosen = c.chosen;
    EXPECT_EQ(run(host, c.op, c.args), c.result);
  }
}

TEST(BridgeOps, FileDialogRequestsCarryModeTitleFiltersAndStart) {
  // A real folder is needed because the operations look at the disk to decide whether the default
  // path can be used as a start.
  test::TempDir dir;
  RecordingHost host;
  run(host, "open_dialog",
      {{"directory", true},
       {"defaultPath", dir.path()},
       {"filters",
        json::array(
            {{{"name", "PDF"}, {"extensions", {"pdf", 3, "*"}}}, "junk", {{"extensions", 1}}})}});
  ASSERT_TRUE(host.file_request);
  EXPECT_EQ(host.file_request->mode, FileDialogRequest::Mode::OpenFolder);
  EXPECT_EQ(host.file_request->title, "Open");
  EXPECT_EQ(host.file_request->folder, dir.path());
  // Three entries go in and two come out. The string "junk" is dropped, the number 3 is skipped
  // among the extensions, and the entry without a name or a usable extension list stays as "Files"
  // with no patterns.
  ASSERT_EQ(host.file_request->filters.size(), 2u);
  EXPECT_EQ(host.file_request->filters[0].name, "PDF");
  EXPECT_EQ(host.file_request->filters[0].patterns,
            (std::vector<std::string>{"*.[pP][dD][fF]", "*"}));
  EXPECT_EQ(host.file_request->filters[1].name, "Files");
  EXPECT_TRUE(host.file_request->filters[1].patterns.empty());

  // The file doesn't exist yet; its path is split into the existing folder and the suggested name.
  run(host, "save_dialog", {{"defaultPath", dir / "Report.pdf"}, {"title", "Save As"}});
  EXPECT_EQ(host.file_request->mode, FileDialogRequest::Mode::Save);
  EXPECT_EQ(host.file_request->title, "Save As");
  EXPECT_EQ(host.file_request->folder, dir.path());
  EXPECT_EQ(host.file_request->name, "Report.pdf");

  // An open dialog starts only in an existing folder.
  run(host, "open_dialog", {{"defaultPath", dir / "missing"}});
  EXPECT_EQ(host.file_request->mode, FileDialogRequest::Mode::Open);
  EXPECT_EQ(host.file_request->folder, "");
}

TEST(BridgeOps, ExtensionPatternsMatchAnyLetterCase) {
  // Letters become a bracket pair of both cases, while digits and dots stay as they are.
  // Characters special to glob patterns are put in brackets to match literally: "[]]" is a set
  // holding just "]", since a bracket in first place is an ordinary member. A lone "*" is kept as
  // the pattern for every file.
  const struct {
    const char* extension;
    const char* pattern;
  } cases[] = {
      {"pdf", "*.[pP][dD][fF]"},
      {"PDF", "*.[pP][dD][fF]"},
      {"*", "*"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"a*?[]", "*.[aA][*][?][[][]]"},
      {"7z", "*.7[zZ]"},
      {"", "*."},
  };
  for (const auto& c : cases) EXPECT_EQ(extension_pattern(c.extension), c.pattern) << c.extension;
}

TEST(BridgeOps, SaveDialogStartSplitsTheDefaultPath) {
  const std::set<std::string> folders = {"/home/ann", "/home/ann/Docs", "/"};
  // Replaces the disk lookup with a fixed set, so the paths below need not exist on the machine.
  const auto is_folder = [&](const std::string& p) { return folders.count(p) != 0; };
  // A path that is itself a folder gives no name. Otherwise the last part is the name, and the
  // part before it is used only if it is a known folder: "/nowhere/Report.pdf" keeps the name and
  // loses the folder, as does the relative "Docs/Report.pdf".
  const struct {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"/home/ann/Report.pdf", "/home/ann", "Report.pdf"},
      {"/home/ann/Docs", "/home/ann/Docs", ""},
      {"/nowhere/Report.pdf", "", "Report.pdf"},
      {"Report.pdf", "", "Report.pdf"},
      {"Docs/Report.pdf", "", "Report.pdf"},
      {"/Report.pdf", "/", "Report.pdf"},
      {"/home/ann/New File #1.pdf", "/home/ann", "New File #1.pdf"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const SaveStart start = save_dialog_start(c.path, is_folder);
    EXPECT_EQ(start.folder, c.folder);
    EXPECT_EQ(start.name, c.name);
  }
}

TEST(BridgeOps, CommentAuthorIsTheFullNameOrElseTheLoginName) {
  // Blanks around the full name are trimmed, and a null, blank or "Unknown" name gives way to the
  // login name. In the last row the lone byte E9 is not valid UTF-8 and becomes EF BF BD, the
  // replacement character, since the result has to travel as JSON.
  struct Case {
    const char* real;
    const char* login;
    std::string author;
  } cases[] = {
      {"Ada Lovelace", "ada", "Ada Lovelace"},
      {"  Ada Lovelace\t", "ada", "Ada Lovelace"},
      {"Unknown", "ada", "ada"},
      {"", "ada", "ada"},
      {"   ", "ada", "ada"},
      {nullptr, "ada", "ada"},
      {nullptr, nullptr, ""},
      {"Ren\xe9", "rene", "Ren\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.real ? c.real : "(null)");
    EXPECT_EQ(comment_author(c.real, c.login), c.author);
  }
  RecordingHost host;
  const std::string answer = run(host, "user_name", json::object());
  // The name depends on the account running the test, so only the start is compared: a JSON string
  // was returned. rfind with position 0 matches at the beginning only.
  EXPECT_EQ(answer.rfind("ok \"", 0), 0u) << answer;
  EXPECT_TRUE(host.calls.empty());
}

TEST(BridgeOps, UnknownOrUnpermittedOperationsAreRefusedWithoutTouchingTheHost) {
  RecordingHost host;
  AppConfig config;
  // With this one permission listed, destroy_window must be refused while listen_close still goes
  // through.
  config.permissions = {"window:set-title"};
  EXPECT_EQ(run(host, "no_such_op", json::object(), config),
            "error command bridge/no_such_op not found");
  EXPECT_EQ(run(host, "destroy_window", json::object(), config),
            "error destroy_window not allowed by the permission set");
  EXPECT_EQ(run(host, "listen_close", {{"listening", true}}, config), "ok null");
  // The list holds the permitted call alone, so neither refused operation got as far as the host.
  EXPECT_EQ(host.calls, std::vector<std::string>{"listen_close on"});
}

TEST(BridgeOps, TheTableHasUniqueNamesAndEveryPermissionIsKnown) {
  std::set<std::string_view> names;
  for (const auto& op : bridge_ops()) {
    EXPECT_TRUE(names.insert(op.name).second) << op.name;
    EXPECT_NE(op.run, nullptr) << op.name;
    // Compares addresses, not contents: the lookup must return the entry of the same table that
    // the loop walks, not a copy.
    EXPECT_EQ(find_bridge_op(op.name), &op);
    if (!op.permission.empty()) {
      EXPECT_TRUE(is_known_permission(op.permission));
    }
  }
}

}  // namespace
}  // namespace quellin::core
