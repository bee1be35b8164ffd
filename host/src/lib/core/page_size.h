#pragma once

#include <optional>
#include <string_view>

namespace quellin::core {

// A printed page's size in points (1/72 inch), as the document asks for it.
struct PageSize {
  double width = 0;
  double height = 0;
};

// The size a CSS page rule gives, e.g. "@page { size: 595pt 842pt;}" or just
// "size: 210mm 297mm". One length makes a square page. Lengths may be in pt,
// px, in, cm or mm; anything else (keywords such as "auto" or "A4", missing or
// extra values, zero, negative or absurdly large sizes) gives nullopt, and
// the print dialog keeps its own paper.
std::optional<PageSize> parse_page_size_rule(std::string_view css);

}  // namespace quellin::core
