#include "core/graphics.h"

#include <gtest/gtest.h>

#include <string>

#include "test_files.h"

namespace quellin::core {
namespace {

// What /dev/dri holds on a machine with a GPU, on one with only a display
// controller (simpledrm, some virtual machines), and where there is none.
TEST(Graphics, AGpuIsARenderNode) {
  const struct {
    const char* name;
    std::initializer_list<const char*> entries;
    bool gpu;
  } cases[] = {
      {"gpu", {"card0", "renderD128", "by-path"}, true},
      {"display only", {"card0", "by-path"}, false},
      {"empty", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    for (const char* entry : c.entries) test::write_file(dir.path() + "/" + entry, "");
    EXPECT_EQ(has_gpu_render_node(dir.path()), c.gpu);
  }
  EXPECT_FALSE(has_gpu_render_node("/nonexistent/dri"));
}

}  // namespace
}  // namespace quellin::core
