#include "core/file_scope.h"

#include <gtest/gtest.h>

#include <string>

namespace quellin::core {
namespace {

struct MatchCase {
  const char* pattern;
  const char* path;
  bool matches;
};

TEST(ScopePattern, FollowsTheGlobRules) {
  const MatchCase cases[] = {
      // The shipped pattern: everything except hidden components.
      {"**", "/home/ann/Report.pdf", true},
      {"**", "/home/ann/My File #1.pdf", true},
      {"**", "/home/ann/.Trash/Report.pdf", false},
      {"**", "/home/ann/.hidden.pdf", false},
      {"**", "/home/ann/Report.pdf.", true},  // a dot elsewhere is ordinary
      {"**", "/", true},

      // Hidden components match only a literal leading dot.
      {"/home/ann/*/x.pdf", "/home/ann/.Trash/x.pdf", false},
      {"/home/ann/?Trash/x.pdf", "/home/ann/.Trash/x.pdf", false},
      {"/home/ann/.*/x.pdf", "/home/ann/.Trash/x.pdf", true},
      {"/home/ann/.Trash/**", "/home/ann/.Trash/x.pdf", true},
      {"/home/ann/.Trash/**", "/home/ann/.Trash/.y/x.pdf", false},
      {"**/.Trash/*", "/home/ann/.Trash/x.pdf", true},

      // "*" and "?" never cross "/"; "**" spans components.
      {"/home/*", "/home/ann/x.pdf", false},
      {"/home/*/x.pdf", "/home/ann/x.pdf", true},
      {"/home/*.pdf", "/home/x.pdf", true},
      {"/home/?/x.pdf", "/home/a/x.pdf", true},
      {"/home/?/x.pdf", "/home/ab/x.pdf", false},
      {"/home/a?b", "/home/a/b", false},
      {"/home/**/x.pdf", "/home/x.pdf", true},  // zero components
      {"/home/**/x.pdf", "/home/a/b/c/x.pdf", true},
      {"/home/**/**/x.pdf", "/home/a/x.pdf", true},
      {"/home/**/x.pdf", "/home/a/.b/x.pdf", false},
      {"/home/**", "/home", false},  // a trailing "**" means what is inside
      {"/home/**", "/home/ann", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},

      // Sibling names that share a prefix are different folders.
      {"/a/b/**", "/a/bc/x.pdf", false},
      {"/a/b/**", "/a/b/x.pdf", true},
      {"/a/b", "/a/bc", false},
      {"/a/b*", "/a/bc", true},
      {"/a/b*", "/a/b/c", false},

      // Letter case does not matter, for ASCII and beyond.
      {"/HOME/Ann/*.PDF", "/home/ann/report.pdf", true},
      {"/home/Über/**", "/home/über/x.pdf", true},  // Ü vs ü
      {"/home/?ber", "/home/über", true},           // "?" is one character, not one byte
      {"/home/?yz", "/home/\xFFyz", true},          // raw bytes count as one character
      {"/home/\xFF", "/home/\xFE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scope_pattern_matches(c.pattern, c.path), c.matches)
        << "pattern " << c.pattern << " path " << c.path;
  }
}

// Many "**" components against a long path that almost matches: each way of
// spreading the path over the "**" would be tried once by a backtracking
// matcher (about 10^12 here); this one decides each pair of components once.
TEST(ScopePattern, ManyGlobstarsOverALongPath) {
  std::string pattern;
  for (int i = 0; i < 12; ++i) pattern += "/**/a";
  std::string path;
  for (int i = 0; i < 60; ++i) path += "/a";
  EXPECT_FALSE(scope_pattern_matches(pattern + "/b", path + "/c"));
  EXPECT_TRUE(scope_pattern_matches(pattern + "/c", path + "/c"));
  EXPECT_FALSE(scope_pattern_matches(pattern + "/**", path + "/.c"));
}

TEST(FileScope, DenyWinsOverAllowAndNothingIsAllowedByDefault) {
  FileScope shipped{{"**"}, {}};
  EXPECT_TRUE(shipped.allows("/home/ann/x.pdf"));
  EXPECT_FALSE(shipped.allows("/home/ann/.cache/x.pdf"));

  FileScope scope{{"/home/**", "/srv/docs/*.pdf"}, {"/home/ann/Private/**"}};
  EXPECT_TRUE(scope.allows("/home/ann/x.pdf"));
  EXPECT_FALSE(scope.allows("/home/ann/Private/x.pdf"));
  EXPECT_FALSE(scope.allows("/home/ann/private/x.pdf"));  // deny is case-blind too
  EXPECT_TRUE(scope.allows("/srv/docs/a.pdf"));
  EXPECT_FALSE(scope.allows("/srv/docs/a.txt"));
  EXPECT_FALSE(scope.allows("/etc/passwd"));

  EXPECT_FALSE(FileScope{}.allows("/home/ann/x.pdf"));
}

}  // namespace
}  // namespace quellin::core

namespace quellin::core {
namespace {

// A file chosen by the user is readable inside a hidden folder while its tab
// is open; its hidden neighbours stay refused, and the grant ends with the tab.
TEST(ChosenFiles, GrantLastsFromTheChoiceUntilItsTabCloses) {
  const std::string chosen = "/home/ann/.cache/report.pdf";
  FileScope scope{{"**"}, {}};
  ChosenFiles files;
  EXPECT_FALSE(scope.allows(chosen));
  files.choose(chosen);
  files.tabs_open({});  // the tab does not exist yet: the grant waits for it
  scope.granted = files.granted();
  EXPECT_TRUE(scope.allows(chosen));
  EXPECT_FALSE(scope.allows("/home/ann/.cache/other.pdf"));
  EXPECT_FALSE(scope.allows("/home/ann/.cache"));
  files.tabs_open({chosen, "/home/ann/plain.pdf"});
  EXPECT_EQ(files.granted().count(chosen), 1u);
  files.tabs_open({"/home/ann/plain.pdf"});
  EXPECT_TRUE(files.granted().empty());
  // Deny patterns win over a grant.
  FileScope denying{{"**"}, {"/home/ann/.cache/**"}};
  denying.granted = {chosen};
  EXPECT_FALSE(denying.allows(chosen));
}

TEST(RefusalReason, NamesWhyAPathIsRefused) {
  EXPECT_NE(refusal_reason("/home/ann/.Trash/a.pdf", "", false, false, false).find("hidden"),
            std::string::npos);
  EXPECT_EQ(refusal_reason("/home/ann/gone.pdf", "", false, false, false),
            "The file no longer exists.");
  EXPECT_EQ(refusal_reason("/dev/zero.pdf", "/dev/zero", true, false, true),
            "It is not a regular file.");
  EXPECT_EQ(refusal_reason("/home/ann/locked.pdf", "/home/ann/locked.pdf", true, true, false),
            "You don't have permission to read it.");
  EXPECT_NE(refusal_reason("/home/ann/link.pdf", "/home/ann/.hidden/a.pdf", true, true, true)
                .find("link into a hidden folder"),
            std::string::npos);
  // "." and ".." are not hidden names.
  EXPECT_EQ(refusal_reason("/home/ann/../ann/./a.pdf", "/home/ann/a.pdf", true, true, true),
            "The app is not allowed to read it.");
}

}  // namespace
}  // namespace quellin::core
