/*
 * Looks through a directory for an entry whose name begins with "renderD"; a directory that cannot
 * be opened counts as having none.
 */
#include "core/graphics.h"

#include <dirent.h>

#include <cstring>

namespace quellin::core {

bool has_gpu_render_node(const std::string& dri_dir) {
  DIR* dir = opendir(dri_dir.c_str());
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) {
      found = true;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace quellin::core
