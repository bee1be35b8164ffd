/*
 * Checks how command line arguments and dropped or pasted style file URLs become local paths, and
 * how relative paths are tied to a folder. argument_to_path handles one argument; launch_paths
 * gives the same results for a whole argument list after leaving out the program name.
 * local_path_from_file_url is stricter and yields nothing for input that is not a local file URL.
 * absolute_paths covers the remaining step, from relative to absolute.
 */
#include "core/launch_paths.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quellin::core {
namespace {

using namespace std::string_literals;

// An expected empty string differs from nullopt: the empty argument is kept as an entry, while a
// switch disappears.
struct RuleCase {
  const char* name;
  std::string argument;
  std::optional<std::string> expected;  // nullopt: the argument is dropped.
};

// U+FFFD, the replacement for each invalid UTF-8 sequence.
const std::string kReplacement = "\xEF\xBF\xBD";

TEST(ArgumentToPath, FollowsTheRuleForEachKindOfArgument) {
  const std::vector<RuleCase> cases = {
      {"macOS process serial number switch", "-psn_0_12345", std::nullopt},
      {"GApplication switch", "--gapplication-service", std::nullopt},
      {"lone dash", "-", std::nullopt},
      {"empty argument", "", ""},
      {"relative path", "a.pdf", "a.pdf"},
      {"absolute path", "/Users/ann/a.pdf", "/Users/ann/a.pdf"},
      {"path with a dash inside", "/tmp/-x.pdf", "/tmp/-x.pdf"},
      {"path that looks escaped", "/tmp/My%20File.pdf", "/tmp/My%20File.pdf"},
      {"file URL with an escaped space", "file:///Users/ann/My%20File.pdf",
       "/Users/ann/My File.pdf"},
      {"file URL with a raw space", "file:///Users/ann/My File.pdf", "/Users/ann/My File.pdf"},
      {"file URL on localhost", "file://localhost/Users/ann/a.pdf", "/Users/ann/a.pdf"},
      {"localhost in capitals", "file://LOCALHOST/a.pdf", "/a.pdf"},
      {"scheme in capitals", "FILE:///a.pdf", "/a.pdf"},
      {"file URL without authority", "file:/Users/ann/a.pdf", "/Users/ann/a.pdf"},
      {"escaped UTF-8", "file:///tmp/caf%C3%A9.pdf", "/tmp/caf\xC3\xA9.pdf"},
      {"escaped percent sign", "file:///tmp/100%25.pdf", "/tmp/100%.pdf"},
      {"query and fragment are not part of the path", "file:///tmp/a.pdf?x=1#page=2", "/tmp/a.pdf"},
      {"file URL of another host", "file://otherhost/Users/ann/a.pdf",
       "file://otherhost/Users/ann/a.pdf"},
      {"file URL with credentials", "file://ann@localhost/a.pdf", "file://ann@localhost/a.pdf"},
      {"file URL with a port", "file://localhost:8080/a.pdf", "file://localhost:8080/a.pdf"},
      {"relative file URL", "file:a.pdf", "file:a.pdf"},
      {"relative file URL with a folder", "file:docs/a.pdf", "file:docs/a.pdf"},
      {"file URL without a path", "file://localhost", "file://localhost"},
      {"scheme only", "file:", "file:"},
      {"invalid escape", "file:///tmp/a%zz.pdf", "file:///tmp/a%zz.pdf"},
      {"escaped NUL", "file:///tmp/a%00b.pdf", "file:///tmp/a%00b.pdf"},
      {"https URL", "https://x/y.pdf", "https://x/y.pdf"},
      {"similar scheme", "files:///a.pdf", "files:///a.pdf"},
      {"leading space", " file:///a.pdf", " file:///a.pdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(argument_to_path(c.argument), c.expected) << c.name << ": " << c.argument;
  }
}

TEST(ArgumentToPath, ConvertsInvalidUtf8InsteadOfFailing) {
  // Latin-1 bytes from a file system that is not UTF-8.
  EXPECT_EQ(argument_to_path("/tmp/caf\xE9.pdf"), "/tmp/caf" + kReplacement + ".pdf");
  // Neither byte can occur in valid UTF-8, so each gets a replacement of its own. In the case
  // above, \xE9 would open a three-byte sequence, but the dot after it does not continue one, so
  // only that byte is replaced and ".pdf" survives.
  EXPECT_EQ(argument_to_path("\xFF\xFE"), kReplacement + kReplacement);
  // The same bytes escaped in a file URL decode to the same text.
  EXPECT_EQ(argument_to_path("file:///tmp/caf%E9.pdf"), "/tmp/caf" + kReplacement + ".pdf");
  // A switch is recognised by its first byte, whatever follows.
  EXPECT_EQ(argument_to_path("-\xFF"), std::nullopt);
}

TEST(LaunchPaths, SkipsTheProgramAndKeepsOrderAndDuplicates) {
  // An empty list has no program name to skip and must not be read past its end.
  EXPECT_EQ(launch_paths({}), std::vector<std::string>{});
  EXPECT_EQ(launch_paths({"/usr/bin/quellin-pdf"}), std::vector<std::string>{});
  EXPECT_EQ(launch_paths({"/usr/bin/quellin-pdf", "-psn_0_12345", "/Users/ann/a.pdf"}),
            std::vector<std::string>{"/Users/ann/a.pdf"});
  // Of the six arguments after the program only "--verbose" goes. The empty one and the second
  // "b.pdf" keep their places, and the https URL passes through untouched.
  EXPECT_EQ(launch_paths({"quellin-pdf", "b.pdf", "file:///Users/ann/My%20File.pdf", "", "b.pdf",
                          "--verbose", "https://x/y.pdf"}),
            (std::vector<std::string>{"b.pdf", "/Users/ann/My File.pdf", "", "b.pdf",
                                      "https://x/y.pdf"}));
  // The first argument is the program even when it looks like a path to open.
  EXPECT_EQ(launch_paths({"file:///a.pdf", "/b.pdf"}), std::vector<std::string>{"/b.pdf"});
}

TEST(LocalPathFromFileUrl, TakesLocalFileUrlsAndSkipsEverythingElse) {
  EXPECT_EQ(local_path_from_file_url("file:///home/ann/Scan%202.pdf"), "/home/ann/Scan 2.pdf");
  EXPECT_EQ(local_path_from_file_url("file://localhost/home/ann/a.pdf"), "/home/ann/a.pdf");
  EXPECT_EQ(local_path_from_file_url("file:///tmp/caf%E9.pdf"), "/tmp/caf" + kReplacement + ".pdf");
  // Plain paths and foreign URLs, which argument_to_path hands back unchanged, give nullopt here,
  // so a caller never receives text that is not a decoded path.
  for (const char* skipped :
       {"", "/home/ann/a.pdf", "a.pdf", "file:a.pdf", "file://otherhost/a.pdf", "https://x/y.pdf",
        "sftp://host/home/ann/a.pdf", "trash:///a.pdf", "file:///a%00b"}) {
    EXPECT_EQ(local_path_from_file_url(skipped), std::nullopt) << skipped;
  }
  // An embedded NUL must not let the part before it pass as the whole URL.
  EXPECT_EQ(local_path_from_file_url("file:///a.pdf\0https://x"s), std::nullopt);
}

}  // namespace
}  // namespace quellin::core

namespace quellin::core {
namespace {

// A second launch's relative path names a file of the folder it was started in.
TEST(AbsolutePaths, RelativePathsResolveAgainstTheLaunchFolder) {
  // "sub/.." folds away and "./" is dropped, while an absolute path ignores the folder. The empty
  // string stays empty; joined like the others, it would turn into the launch folder itself.
  EXPECT_EQ(
      absolute_paths({"a.pdf", "sub/../b.pdf", "/abs/c.pdf", "./d.pdf", ""}, "/launch/folder"),
      (std::vector<std::string>{"/launch/folder/a.pdf", "/launch/folder/b.pdf", "/abs/c.pdf",
                                "/launch/folder/d.pdf", ""}));
}

}  // namespace
}  // namespace quellin::core
