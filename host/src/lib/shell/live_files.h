#pragma once

#include <string>
#include <vector>

#include "core/bridge_ops.h"
#include "shell/host.h"

namespace quellin::shell {

// The files the page has open in tabs: each is followed on disk through a
// monitor of its folder, and the page hears of a change ("changed") or of the
// file's disappearance ("gone") once the file has been quiet for a moment
// (core/file_watch.h has the rules). Files the user chose explicitly stay
// readable while their tab is open, wherever they lie; every file opened in
// a tab goes on the desktop's recently-used list.

// The page's tab files, all of them, after every change of the tab list.
void watch_open_files(Host& host, const std::vector<std::string>& paths);

// Files the user chose explicitly: granted until their tabs close.
void choose_files(Host& host, const std::vector<std::string>& paths);

// This app's documents on the desktop's recently-used list that still exist,
// most recent first.
std::vector<core::RecentFile> recent_files(size_t limit);

// Whether `path` is one of this app's recent documents; if so it counts as
// chosen.
bool choose_recent_file(Host& host, const std::string& path);

// Why the file scheme refuses `path`, as a sentence for the user.
std::string explain_refusal(const std::string& path);

}  // namespace quellin::shell
