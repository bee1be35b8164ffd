#pragma once

#include <webkit2/webkit2.h>

#include "shell/host.h"

namespace quellin::shell {

// The byte channel moves whole documents between the page and the disk by
// file descriptor instead of through scheme bodies, which WebKit carries in
// small IPC steps. A web-process extension installed beside the executable
// asks; this process decides, with the file scheme's and save_pdf's own
// rules, and hands out descriptors of exactly the files it allowed.

// Points the context at the extension's folder when one is installed. Must
// run before the first web process starts. Without the extension the page
// falls back to the schemes.
void enable_byte_channel(Host& host);

// Answers the channel's messages that come from `view`.
void attach_byte_channel(Host& host, WebKitWebView* view);

}  // namespace quellin::shell
