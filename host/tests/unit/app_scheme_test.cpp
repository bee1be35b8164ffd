/*
 * Tests how app-scheme requests are answered from the bundled content and the generated
 * configuration. Most cases go through get, which builds a request from a path alone, and compare
 * the body with the file of the same name in the content directory. The content type table and the
 * policy header's text are also tested directly, without a request.
 */
#include "core/app_scheme.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/config.h"
#include "core/http.h"

namespace fs = std::filesystem;
using quellin::core::AppConfig;
using quellin::core::content_type_for;
using quellin::core::csp_header_value;
using quellin::core::find_header;
using quellin::core::generated_config;
using quellin::core::Request;
using quellin::core::Response;
using quellin::core::serve_app_request;

namespace {

// Binary mode keeps the bytes exact. A file that cannot be opened yields an empty string, not a
// failure, so a wrong name shows up only in the comparison that uses it.
std::string read_content(const std::string& relative) {
  std::ifstream in(fs::path(QUELLIN_CONTENT_DIR) / relative, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

Response get(const std::string& path) {
  Request request;
  request.path = path;
  return serve_app_request(request, generated_config());
}

}  // namespace

TEST(AppScheme, ThePageCarriesThePolicyHeaderAndOtherFilesDoNot) {
  const Response page = get("/web/viewer.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_EQ(page.body, read_content("web/viewer.html"));
  const auto csp = find_header(page.headers, "Content-Security-Policy");
  // Must stop the test here, since the lines below dereference the value.
  ASSERT_TRUE(csp.has_value());
  EXPECT_EQ(*csp, csp_header_value(generated_config()));
  // Custom schemes are not matched by "*", so the page reaches the command
  // channel and local files only because they are named.
  EXPECT_NE(csp->find("connect-src 'self' quellin-ipc: quellin-ipc://localhost blob: data: "
                      "quellin-file: quellin-file://localhost"),
            std::string::npos);
  // Lets the page compile WebAssembly without allowing JavaScript's eval.
  EXPECT_NE(csp->find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos);
  EXPECT_EQ(csp->find("sha256-"), std::string::npos);

  const Response sheet = get("/web/quellin.css");
  EXPECT_EQ(sheet.status, 200);
  EXPECT_EQ(sheet.content_type, "text/css");
  EXPECT_EQ(sheet.body, read_content("web/quellin.css"));
  // The content type travels in its own response field, so a plain file has no headers at all.
  EXPECT_TRUE(sheet.headers.empty());
}

TEST(AppScheme, PathsResolveByThePageFallbacks) {
  struct Case {
    const char* path;
    int status;
    const char* served;  // file served, or nullptr
  };
  // The query and fragment are cut off before percent-decoding, and lookup comes after it. So
  // "%76iewer.html" becomes "viewer.html" and "%2F" works as a slash, while "%3F" turns into a "?"
  // that stays in the name and matches no file. A path without an extension can fall back to its
  // ".html" file, but dot segments are not resolved.
  const Case cases[] = {
      {"/web/viewer", 200, "web/viewer.html"},
      {"/web/viewer.html?file=x.pdf", 200, "web/viewer.html"},
      {"/web/viewer.html#page=2", 200, "web/viewer.html"},
      {"/web/%76iewer.html", 200, "web/viewer.html"},
      {"/web%2Fviewer.html", 200, "web/viewer.html"},
      {"/web/images/loading-icon.gif", 200, "web/images/loading-icon.gif"},
      // An encoded "?" is part of the name, not a query.
      {"/web/viewer.html%3Ffile=x.pdf", 404, nullptr},
      {"/build/pdf.sandbox.mjs", 404, nullptr},
      {"/web/viewer.htm", 404, nullptr},
      {"/web/", 404, nullptr},
      {"/web/../web/viewer.html", 404, nullptr},
      // The root asks for an index page, which this bundle does not have.
      {"/", 404, nullptr},
      {"", 404, nullptr},
  };
  const std::string page = read_content("web/viewer.html");
  for (const Case& c : cases) {
    // Names the path in a failure, as all the cases share the same checks.
    SCOPED_TRACE(c.path);
    const Response response = get(c.path);
    EXPECT_EQ(response.status, c.status);
    if (c.served != nullptr) {
      EXPECT_EQ(response.body, read_content(c.served));
      // Judged by the file served, not by the path asked for: "/web/viewer" has no extension, yet
      // its response must carry the policy.
      const bool html = std::string(c.served).ends_with(".html");
      EXPECT_EQ(find_header(response.headers, "Content-Security-Policy").has_value(), html);
    } else {
      EXPECT_FALSE(find_header(response.headers, "Content-Security-Policy").has_value());
    }
  }
}

TEST(AppScheme, LocaleListNamesOnlyTheEnglishStrings) {
  const Response response = get("/web/locale/locale.json");
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "application/json");
  EXPECT_EQ(response.body, R"({"en-us": "en-US/viewer.ftl"})");
  // 29 bytes: two braces, 7 for the quoted key, 2 for the colon and space, 18 for the quoted
  // value.
  EXPECT_EQ(response.body.size(), 29u);
}

TEST(AppScheme, ContentTypesByExtension) {
  // Only the text after the last dot of the file name counts, in either case. The dot in the
  // folder "v1.2" gives LICENSE no extension, and a name ending in a dot has an empty one; both
  // get the generic binary type.
  const std::pair<const char*, const char*> cases[] = {
      {"/web/viewer.html", "text/html"},
      {"/build/pdf.mjs", "text/javascript"},
      {"/build/pdf.worker.mjs", "text/javascript"},
      {"/web/polyfills.js", "text/javascript"},
      {"/web/viewer.css", "text/css"},
      {"/web/images/toolbarButton-print.svg", "image/svg+xml"},
      {"/brand/icon.png", "image/png"},
      {"/web/images/loading-icon.gif", "image/gif"},
      {"/web/wasm/openjpeg.wasm", "application/wasm"},
      {"/web/locale/locale.json", "application/json"},
      {"/BRAND/ICON.PNG", "image/png"},
      {"/web/locale/en-US/viewer.ftl", "application/octet-stream"},
      {"/web/cmaps/Adobe-GB1-0.bcmap", "application/octet-stream"},
      {"/web/standard_fonts/FoxitSerif.pfb", "application/octet-stream"},
      {"/web/cmaps/LICENSE", "application/octet-stream"},
      {"/v1.2/LICENSE", "application/octet-stream"},
      {"/build/pdf.mjs.", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) {
    EXPECT_EQ(content_type_for(key), type) << key;
  }
  // What the web view receives, not only what the table says: module scripts
  // and the module worker are refused under any other type.
  for (const char* path :
       {"/build/pdf.mjs", "/build/pdf.worker.mjs", "/web/viewer.mjs", "/web/quellin.js"}) {
    // Goes through the whole request path, so these files must also be in the bundle: the type has
    // to reach the response.
    EXPECT_EQ(get(path).content_type, "text/javascript") << path;
  }
}

TEST(AppScheme, PolicyHeaderListsTheConfiguredDirectivesInOrder) {
  AppConfig config;
  // A small policy made by hand, so the expected text does not depend on the generated
  // configuration. Sources are joined by spaces and directives by "; ", with nothing after the
  // last one.
  config.csp = {{"default-src", {"'self'"}},
                {"img-src", {"'self'", "blob:", "data:"}},
                {"media-src", {"blob:"}}};
  EXPECT_EQ(csp_header_value(config),
            "default-src 'self'; img-src 'self' blob: data:; media-src blob:");
  // No directives give an empty string, with no stray separator.
  EXPECT_EQ(csp_header_value(AppConfig{}), "");
}
