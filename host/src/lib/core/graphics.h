#pragma once

#include <string>

namespace quellin::core {

// Whether the machine has a GPU the web view's compositor could draw with: a
// DRM render node ("renderD128" and so on) in `dri_dir`. Without one, the
// compositor's GL is a software rasteriser that keeps its own copy of every
// page layer in the web process's memory and redraws it on the CPU, which
// costs a document viewer memory and time and buys it nothing.
bool has_gpu_render_node(const std::string& dri_dir = "/dev/dri");

}  // namespace quellin::core
