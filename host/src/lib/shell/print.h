#pragma once

#include <webkit2/webkit2.h>

#include "shell/host.h"

namespace quellin::shell {

// Connects the web view's print signal: WebKit's print dialog then starts on
// paper of the size the page announced for this print (print_page_size), not
// on the dialog's default paper.
void connect_printing(Host& host, WebKitWebView* view);

}  // namespace quellin::shell
