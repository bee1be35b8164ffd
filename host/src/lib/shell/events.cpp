#include "shell/events.h"

#include "base/gobject_ptr.h"
#include "core/navigation.h"

namespace quellin::shell {

namespace {

void on_evaluate_done(GObject* source, GAsyncResult* result, gpointer) {
  GError* raw = nullptr;
  auto* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw);
  GErrorPtr error(raw);
  auto owned = GObjectPtr<JSCValue>::adopt(value);
}

}  // namespace

void emit_event(Host& host, std::string_view event, const nlohmann::json& payload) {
  if (!host.view) return;
  // Both values are JSON, which is valid script text; dump() escapes
  // everything that could end the literal.
  const std::string dispatcher = "window." + std::string(core::kPageDispatcher);
  const std::string script =
      dispatcher + " && " + dispatcher + ".dispatch(" + nlohmann::json(event).dump() + ", " +
      payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
  webkit_web_view_evaluate_javascript(host.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      on_evaluate_done, nullptr);
}

void queue_and_announce(Host& host, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  host.pending->append(paths);
  // The queue's lock is released before the event leaves.
  emit_event(host, core::kOpenFileEvent, paths);
}

}  // namespace quellin::shell
