// The web-process half of the byte channel. It gives our own pages two
// functions, reading a file and saving a PDF, that move the bytes through file
// descriptors the view hands out. The view decides every time which file may
// be read or written; this side never opens a path itself. A third one gives
// the memory of a closed document back to the system.
#include <errno.h>
#include <gio/gunixfdlist.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/channel_messages.h"
#include "base/gobject_ptr.h"
#include "base/unique_fd.h"
#include "base/worker.h"
#include "base/write_through.h"

using quellin::GErrorPtr;
using quellin::GObjectPtr;
using quellin::UniqueFd;

namespace {

WebKitWebExtension* g_extension = nullptr;
std::string g_page_prefix;

// Wraps the native functions into promises. A read ends in an array the page
// can hand on to pdf.js's worker: an array whose memory the C API has touched
// is pinned for good and cannot be transferred, so the file comes through a
// small piece of memory the C side fills again and again, and the page copies
// each piece into an array of its own.
constexpr const char* kInstaller = R"js((function (read, save, release) {
  const PIECE = 1024 * 1024;
  const channel = {
    releaseFreedMemory() {
      release();
    },
    readFile(path) {
      return new Promise((resolve, reject) => {
        let bytes = null;
        let piece = null;
        let filled = 0;
        const sink = {
          // The file's size, once it is open: room for it, and the piece.
          begin(size) {
            bytes = new Uint8Array(size);
            piece = new Uint8Array(Math.min(size, PIECE));
            return piece;
          },
          // The next `n` bytes are in the piece.
          take(n) {
            bytes.set(n === piece.length ? piece : piece.subarray(0, n), filled);
            filled += n;
          },
          // Fewer bytes than the size when the file shrank meanwhile.
          end() {
            resolve(filled === bytes.length ? bytes : bytes.slice(0, filled));
          },
        };
        read(String(path), sink, reject);
      });
    },
    save(bytes, headers) {
      return new Promise((resolve, reject) =>
        save(bytes, JSON.stringify(headers), resolve, reject));
    },
  };
  Object.defineProperty(window, "__quellinChannel", {
    value: Object.freeze(channel),
    configurable: true,
  });
}))js";

// Callbacks of one pending call into the page's promise.
struct Call {
  guint64 page_id = 0;
  GObjectPtr<JSCValue> resolve;
  GObjectPtr<JSCValue> reject;
};

WebKitWebPage* page_of(const Call& call) {
  return webkit_web_extension_get_page(g_extension, call.page_id);
}

void call_function(JSCValue* function, JSCValue* first, double second = -1) {
  // The call's result is not used; its reference is dropped at once.
  GObjectPtr<JSCValue>::adopt(
      second >= 0 ? jsc_value_function_call(function, JSC_TYPE_VALUE, first, G_TYPE_DOUBLE, second,
                                            G_TYPE_NONE)
                  : jsc_value_function_call(function, JSC_TYPE_VALUE, first, G_TYPE_NONE));
  jsc_context_clear_exception(jsc_value_get_context(function));
}

void reject_with(const Call& call, JSCValue* value) { call_function(call.reject.get(), value); }

void reject_with_number(const Call& call, double number) {
  auto value = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_number(jsc_value_get_context(call.reject.get()), number));
  reject_with(call, value.get());
}

void reject_with_string(const Call& call, const std::string& text) {
  auto value = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_string(jsc_value_get_context(call.reject.get()), text.c_str()));
  reject_with(call, value.get());
}

void resolve_with_null(const Call& call) {
  auto value =
      GObjectPtr<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(call.resolve.get())));
  call_function(call.resolve.get(), value.get());
}

// Sends a message to the view; `done` gets the reply or null when there was
// none (no handler in the view, the view gone).
template <class Done>
bool send(const Call& call, const char* name, GVariant* parameters, Done done) {
  WebKitWebPage* page = page_of(call);
  if (!page) return false;
  auto* owned = new Done(std::move(done));
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(name, parameters), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* done = static_cast<Done*>(data);
        GError* raw = nullptr;
        auto reply = GObjectPtr<WebKitUserMessage>::adopt(
            webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &raw));
        GErrorPtr error(raw);
        (*done)(reply.get());
        delete done;
      },
      owned);
  return true;
}

// Takes the first descriptor of a reply; -1 when there is none.
int take_fd(WebKitUserMessage* message) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!fds || g_unix_fd_list_get_length(fds) < 1) return -1;
  return g_unix_fd_list_get(fds, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Reading: the view opens the file and replies with its descriptor; the bytes
// go from it through the page's piece (see kInstaller) into the page's array.

// Calls `method` of the page's read sink, with `argument` when there is one;
// false when it threw. `result`, when given, gets what the method returned.
bool call_sink(JSCValue* sink, const char* method, std::optional<double> argument,
               GObjectPtr<JSCValue>* result = nullptr) {
  JSCContext* context = jsc_value_get_context(sink);
  auto value = GObjectPtr<JSCValue>::adopt(
      argument ? jsc_value_object_invoke_method(sink, method, G_TYPE_DOUBLE, *argument, G_TYPE_NONE)
               : jsc_value_object_invoke_method(sink, method, G_TYPE_NONE));
  const bool threw = jsc_context_get_exception(context) != nullptr;
  jsc_context_clear_exception(context);
  if (result && !threw) *result = std::move(value);
  return !threw;
}

void on_read_reply(const Call& call, WebKitUserMessage* reply) {
  if (!reply) {
    reject_with_number(call, 0);
    return;
  }
  guint32 status = 0;
  guint64 size = 0;
  g_variant_get(webkit_user_message_get_parameters(reply), "(ut)", &status, &size);
  UniqueFd fd(take_fd(reply));
  if (status != 200 || !fd) {
    reject_with_number(call, status == 200 ? 500 : status);
    return;
  }
  // The file may have changed since the view looked; what the descriptor
  // holds now is what the page gets, never more than its array can take.
  struct stat st;
  if (fstat(fd.get(), &st) == 0) size = static_cast<guint64>(st.st_size);
  JSCValue* sink = call.resolve.get();
  GObjectPtr<JSCValue> piece;
  if (!call_sink(sink, "begin", static_cast<double>(size), &piece)) {
    reject_with_number(call, 500);
    return;
  }
  guint64 done = 0;
  if (size > 0) {
    if (!piece || !jsc_value_is_typed_array(piece.get())) {
      reject_with_number(call, 500);
      return;
    }
    // Pinned by get_data: the piece stays where it is while it is filled.
    gsize room = 0;
    void* data = jsc_value_typed_array_get_data(piece.get(), &room);
    if (!data || room == 0) {
      reject_with_number(call, 500);
      return;
    }
    while (done < size) {
      const gsize want = static_cast<gsize>(std::min<guint64>(room, size - done));
      const int64_t n = quellin::pread_full(fd.get(), data, want, done);
      if (n < 0) {
        reject_with_number(call, 500);
        return;
      }
      if (n > 0 && !call_sink(sink, "take", static_cast<double>(n))) {
        reject_with_number(call, 500);
        return;
      }
      done += static_cast<guint64>(n);
      // Fewer bytes than asked for: the file shrank meanwhile.
      if (static_cast<gsize>(n) < want) break;
    }
  }
  fd.reset();
  call_sink(sink, "end", std::nullopt);
}

void native_read(JSCValue* path, JSCValue* resolve, JSCValue* reject, gpointer page_id) {
  Call call{GPOINTER_TO_SIZE(page_id), GObjectPtr<JSCValue>::retain(resolve),
            GObjectPtr<JSCValue>::retain(reject)};
  char* text = jsc_value_to_string(path);
  const bool sent = send(call, quellin::channel::kReadFile, g_variant_new("(s)", text),
                         [call](WebKitUserMessage* reply) { on_read_reply(call, reply); });
  g_free(text);
  if (!sent) reject_with_number(call, 0);
}

// ---------------------------------------------------------------------------
// Saving: the view checks the request and creates the temporary file; the
// bytes are written into it here, once, on a worker thread; the view then
// flushes and renames.

struct Write {
  Call call;
  GObjectPtr<JSCValue> bytes;  // keeps the array alive while it is written
  const char* data = nullptr;
  gsize size = 0;
  int fd = -1;
  guint64 token = 0;
  int error = 0;
};

void on_commit_reply(const Call& call, WebKitUserMessage* reply) {
  if (!reply) {
    reject_with_string(call, "the host did not answer");
    return;
  }
  gboolean ok = FALSE;
  const char* error = nullptr;
  g_variant_get(webkit_user_message_get_parameters(reply), "(b&s)", &ok, &error);
  if (ok) {
    resolve_with_null(call);
  } else {
    reject_with_string(call, error);
  }
}

void on_written(Write* write) {
  close(write->fd);
  Call call = write->call;
  const bool sent =
      send(call, quellin::channel::kSaveCommit, g_variant_new("(ti)", write->token, write->error),
           [call](WebKitUserMessage* reply) { on_commit_reply(call, reply); });
  if (!sent) reject_with_string(call, "the host did not answer");
  delete write;
}

void write_in_thread(Write* write) {
  quellin::run_on_worker(
      [write] { write->error = quellin::write_new_file(write->fd, write->data, write->size); },
      [write] { on_written(write); });
}

void on_open_reply(Write* write, WebKitUserMessage* reply) {
  if (!reply) {
    reject_with_string(write->call, "the host did not answer");
    delete write;
    return;
  }
  gboolean ok = FALSE;
  const char* error = nullptr;
  g_variant_get(webkit_user_message_get_parameters(reply), "(bt&s)", &ok, &write->token, &error);
  write->fd = ok ? take_fd(reply) : -1;
  if (!ok || write->fd < 0) {
    reject_with_string(write->call, ok ? "the host did not answer" : error);
    delete write;
    return;
  }
  // Pinned by get_data: the page cannot detach the buffer while the worker
  // thread reads it.
  gsize length = 0;
  write->data =
      static_cast<const char*>(jsc_value_typed_array_get_data(write->bytes.get(), &length));
  write->size = jsc_value_typed_array_get_size(write->bytes.get());
  write_in_thread(write);
}

void native_save(JSCValue* bytes, JSCValue* headers, JSCValue* resolve, JSCValue* reject,
                 gpointer page_id) {
  auto* write = new Write{};
  write->call = Call{GPOINTER_TO_SIZE(page_id), GObjectPtr<JSCValue>::retain(resolve),
                     GObjectPtr<JSCValue>::retain(reject)};
  if (!jsc_value_is_typed_array(bytes) ||
      jsc_value_typed_array_get_type(bytes) != JSC_TYPED_ARRAY_UINT8) {
    reject_with_string(write->call, "expected binary body");
    delete write;
    return;
  }
  write->bytes = GObjectPtr<JSCValue>::retain(bytes);
  char* header_json = jsc_value_to_string(headers);
  const guint64 size = jsc_value_typed_array_get_size(bytes);
  const bool sent =
      send(write->call, quellin::channel::kSaveOpen, g_variant_new("(st)", header_json, size),
           [write](WebKitUserMessage* reply) { on_open_reply(write, reply); });
  g_free(header_json);
  if (!sent) {
    reject_with_string(write->call, "the host did not answer");
    delete write;
  }
}

// ---------------------------------------------------------------------------
// Giving freed memory back. The pages of a document are drawn into large
// pixel buffers from the C heap; once they are freed, the allocator keeps
// them, scattered between live blocks where trimming the heap's top cannot
// reach them, so a window that has shown many documents holds on to the
// memory of all of them. The page asks after it has closed a document; the
// heap is trimmed a second after the last such request (a run of tab
// switches trims once), on a worker thread, so the page never waits.

constexpr guint kReleaseDelayMs = 1000;
guint g_release_source = 0;

void native_release(gpointer) {
  if (g_release_source != 0) g_source_remove(g_release_source);
  g_release_source = g_timeout_add(kReleaseDelayMs, [](gpointer) -> gboolean {
    g_release_source = 0;
    quellin::run_on_worker([] { malloc_trim(0); }, [] {});
    return G_SOURCE_REMOVE;
  }, nullptr);
}

// ---------------------------------------------------------------------------

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || std::string_view(uri).rfind(g_page_prefix, 0) != 0) return;

  auto context =
      GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
  gpointer page_id = GSIZE_TO_POINTER(webkit_web_page_get_id(page));
  auto read = GObjectPtr<JSCValue>::adopt(
      jsc_value_new_function(context.get(), "read", G_CALLBACK(native_read), page_id, nullptr,
                             G_TYPE_NONE, 3, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  auto save = GObjectPtr<JSCValue>::adopt(jsc_value_new_function(
      context.get(), "save", G_CALLBACK(native_save), page_id, nullptr, G_TYPE_NONE, 4,
      JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  auto release = GObjectPtr<JSCValue>::adopt(jsc_value_new_function(
      context.get(), "release", G_CALLBACK(native_release), nullptr, nullptr, G_TYPE_NONE, 0));
  auto installer = GObjectPtr<JSCValue>::adopt(jsc_context_evaluate(context.get(), kInstaller, -1));
  if (installer && jsc_value_is_function(installer.get())) {
    GObjectPtr<JSCValue>::adopt(jsc_value_function_call(installer.get(), JSC_TYPE_VALUE, read.get(),
                                                        JSC_TYPE_VALUE, save.get(), JSC_TYPE_VALUE,
                                                        release.get(), G_TYPE_NONE));
  }
  jsc_context_clear_exception(context.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension, const GVariant* user_data) {
  // Without the view's prefix the extension stays inert.
  if (!user_data ||
      !g_variant_is_of_type(const_cast<GVariant*>(user_data), G_VARIANT_TYPE_STRING)) {
    return;
  }
  g_page_prefix = g_variant_get_string(const_cast<GVariant*>(user_data), nullptr);
  if (g_page_prefix.empty()) return;
  g_extension = extension;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
