/*
 * Feeds CSS page rules to parse_page_size_rule and checks the width and height it returns in
 * points, or that it returns nothing.
 */
#include "core/page_size.h"

#include <gtest/gtest.h>

#include <string>

namespace quellin::core {
namespace {

// Lengths convert at 72 points and 96 pixels to the inch: 800px is 800 * 72 / 96 = 600, and 210mm
// is 210 / 25.4 * 72 = 595.2756. A single length serves for both sides, so 10cm gives a square.
TEST(PageSize, ReadsTheSizeOfAPageRule) {
  const struct {
    const char* css;
    double width;
    double height;
  } cases[] = {
      // What the viewer writes before printing.
      {"@page { size: 595pt 842pt;}", 595, 842},
      {"@page { size: 595.276pt 419.528pt;}", 595.276, 419.528},
      {"size:612pt 792pt", 612, 792},
      {"@page {\n  SIZE : 8.5in 11in\n}", 612, 792},
      {"@page { size: 210mm 297mm; margin: 0 }", 595.2756, 841.8898},
      {"@page { size: 800px 600px }", 600, 450},
      {"@page { size: 10cm }", 283.4646, 283.4646},
      // The first "size" property counts, not one inside another name.
      {"@page { font-size: 3pt; size: 100pt 200pt }", 100, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.css);
    const auto size = parse_page_size_rule(c.css);
    // Ends the test before an empty result is dereferenced.
    ASSERT_TRUE(size);
    EXPECT_NEAR(size->width, c.width, 0.001);
    EXPECT_NEAR(size->height, c.height, 0.001);
  }
}

// Named sizes, missing or unsupported units, a third length, and zero, negative, huge or
// non-numeric values give no result.
TEST(PageSize, RefusesRulesWithoutAUsableSize) {
  for (const char* css :
       {"", "@page { margin: 0 }", "@page { size: auto }", "@page { size: A4 }",
        "@page { size: A4 landscape }", "@page { size: 595pt 842pt 10pt }", "@page { size: }",
        "@page { size: 595 842 }", "@page { size: 0pt 842pt }", "@page { size: -595pt 842pt }",
        "@page { size: 1e9pt 842pt }", "@page { size: nanpt 842pt }", "@page { size: 595em 842em }",
        "@page { font-size: 595pt 842pt }"}) {
    SCOPED_TRACE(css);
    EXPECT_FALSE(parse_page_size_rule(css));
  }
}

}  // namespace
}  // namespace quellin::core
