#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellin::core {

// Argument-to-path rule: nullopt for a switch (non-empty, begins with "-");
// an absolute file: URL with no host or "localhost" becomes its decoded path;
// anything else passes unchanged. Invalid UTF-8 is converted with U+FFFD.
std::optional<std::string> argument_to_path(std::string_view argument);

// Applies the rule to argv[1..] in order.
std::vector<std::string> launch_paths(const std::vector<std::string>& argv);

// The paths with each relative one resolved against `folder`, the working
// folder of the launch that named them ("." and ".." are folded; links are
// left as they are).
std::vector<std::string> absolute_paths(const std::vector<std::string>& paths,
                                        const std::string& folder);

// For the desktop's open-documents request: the local path of a file URL
// (no host or "localhost"), or nullopt for anything else.
std::optional<std::string> local_path_from_file_url(std::string_view url);

}  // namespace quellin::core
