#pragma once

// The messages of the byte channel between the web-process extension and the
// view, shared by both sides. Parameters are GVariants; descriptors travel in
// the message's GUnixFDList.
//
//   read-file    (s)  native path
//     reply      (ut) the file scheme's status (200, 403, 404, 500) and the
//                     size; with 200 the file's descriptor, open read-only
//   save-open    (st) the request's headers as a JSON list of [name, value]
//                     pairs, and the byte count to come
//     reply      (bts) ok, a token for save-commit, or save_pdf's error
//                     string; when ok the temporary file's descriptor, open
//                     for writing
//   save-commit  (ti) the token, and 0 or the error number of the writing
//     reply      (bs) ok, or the error string
//
// Saves are taken one at a time, in the order they arrive: a save-open is
// answered only after the save before it has been committed.
namespace quellin::channel {

inline constexpr const char* kReadFile = "quellin:read-file";
inline constexpr const char* kSaveOpen = "quellin:save-open";
inline constexpr const char* kSaveCommit = "quellin:save-commit";

// File name of the extension inside its folder, and that folder relative to
// the executable's folder (the same in the build tree and an installation).
inline constexpr const char* kLibraryName = "libquellin-channel.so";
inline constexpr const char* kFolderFromBinary = "../lib/quellin-pdf/web-extensions";

}  // namespace quellin::channel
