#include "shell/scheme_adapter.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <string>

#include "base/gobject_ptr.h"

namespace quellin::shell {

namespace {

void collect_header(const char* name, const char* value, gpointer data) {
  static_cast<core::Headers*>(data)->emplace_back(name, value);
}

void delete_string(gpointer data) { delete static_cast<std::string*>(data); }

// WebKit reads a response body 8 KiB at a time and sends each piece to the
// web process as a message of its own. A message over 4 KiB does not fit the
// socket: it goes through a shared-memory file made, mapped, copied and
// unmapped on both sides, and on a busy machine those mappings cost more
// than the bytes. Pieces this small stay under the limit with the message's
// own fields and travel in the socket itself.
constexpr gsize kInlinePiece = 3840;

struct InlinePieceStream {
  GMemoryInputStream parent;
};
struct InlinePieceStreamClass {
  GMemoryInputStreamClass parent_class;
};

G_DEFINE_TYPE(InlinePieceStream, inline_piece_stream, G_TYPE_MEMORY_INPUT_STREAM)

gssize inline_piece_read(GInputStream* stream, void* buffer, gsize count,
                         GCancellable* cancellable, GError** error) {
  return G_INPUT_STREAM_CLASS(inline_piece_stream_parent_class)
      ->read_fn(stream, buffer, std::min(count, kInlinePiece), cancellable, error);
}

void inline_piece_stream_class_init(InlinePieceStreamClass* klass) {
  // Asynchronous and non-blocking reads of a memory stream end in read_fn too.
  G_INPUT_STREAM_CLASS(klass)->read_fn = inline_piece_read;
}

void inline_piece_stream_init(InlinePieceStream*) {}

GInputStream* inline_piece_stream_new(GBytes* bytes) {
  auto* stream = G_INPUT_STREAM(g_object_new(inline_piece_stream_get_type(), nullptr));
  g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
  return stream;
}

}  // namespace

core::Request read_request(WebKitURISchemeRequest* request, bool with_body) {
  core::Request out;
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  if (const char* path = webkit_uri_scheme_request_get_path(request)) out.path = path;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(headers, collect_header, &out.headers);
  }
  if (!with_body) return out;
  auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return out;
  out.body = core::read_body(stream.get(), core::content_length(out.headers));
  return out;
}

void finish_request(WebKitURISchemeRequest* request, core::Response&& response) {
  auto* body = new std::string(std::move(response.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(), delete_string, body));
  auto stream = GObjectPtr<GInputStream>::adopt(inline_piece_stream_new(bytes.get()));
  auto content_length = static_cast<gint64>(g_bytes_get_size(bytes.get()));
  if (auto declared = core::find_header(response.headers, "Content-Length")) {
    try {
      content_length = std::stoll(*declared);
    } catch (...) {
    }
  }
  auto wk_response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), content_length));
  webkit_uri_scheme_response_set_status(wk_response.get(), response.status, nullptr);
  if (!response.content_type.empty()) {
    webkit_uri_scheme_response_set_content_type(wk_response.get(), response.content_type.c_str());
  }
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // WebKit drops the content type given above once a header set is attached,
  // so it goes into the set as well.
  if (!response.content_type.empty() && !core::find_header(response.headers, "Content-Type")) {
    soup_message_headers_append(headers, "Content-Type", response.content_type.c_str());
  }
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  // The response takes ownership of the header set.
  webkit_uri_scheme_response_set_http_headers(wk_response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, wk_response.get());
}

}  // namespace quellin::shell
