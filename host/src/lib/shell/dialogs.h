#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge_ops.h"
#include "shell/host.h"

namespace quellin::shell {

// Native dialogs, modal over the main window. Each calls `done` once, after
// the dialog is gone.

// A message box with an OK button (also used for window.alert).
void show_message_box(Host& host, const core::MessageRequest& request, std::function<void()> done);

// A question with OK and Cancel; OK is the default (Return), Escape cancels.
void show_confirm_dialog(Host& host, const core::ConfirmRequest& request,
                         std::function<void(bool ok)> done);

// The portal-aware file chooser; nullopt when cancelled.
void show_file_dialog(Host& host, const core::FileDialogRequest& request,
                      std::function<void(std::optional<std::vector<std::string>>)> done);

}  // namespace quellin::shell
