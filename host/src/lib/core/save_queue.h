#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/file_identity.h"
#include "core/result.h"

namespace quellin::core {

// Runs `work` away from the caller's thread, then `done` back on it. The
// shell runs work on a GIO worker thread; tests step it by hand.
using WorkRunner = std::function<void(std::function<void()> work, std::function<void()> done)>;

// The answer to a save's open: its token and the temporary file's descriptor,
// open for writing and owned by the queue (a receiver keeps a duplicate), or
// save_pdf's error string.
struct SaveOpened {
  bool ok = false;
  uint64_t token = 0;
  int fd = -1;
  std::string error;
};

// Saves whose bytes another process writes into a descriptor (the byte
// channel), taken in the order they arrive and one at a time, as the save_pdf
// command takes them: a save's temporary file is created only after the save
// before it has been committed or dropped, so two saves never overlap. Each
// save checks the request's headers and creates TARGET.qn-saving exactly as
// save_pdf does, lends the writer the descriptor, and on commit flushes and
// renames. With `known`, a save over the page's own document is checked
// against the file as it was read and the written file is remembered, as
// save_pdf does. Nothing here touches GLib or the view; copies share one
// queue.
class SaveQueue {
 public:
  using OpenReply = std::function<void(const SaveOpened&)>;
  using CommitReply = std::function<void(const Status&)>;

  explicit SaveQueue(WorkRunner run, KnownFiles* known = nullptr);

  // Queues a save. `headers_json` is the request's headers as a JSON list of
  // [name, value] pairs. `reply` is called once the save reaches the front of
  // the queue and its file is open, or with the error that stopped it (the
  // queue then goes on with the next save).
  void open(std::string headers_json, OpenReply reply);

  // The writer has written the bytes of save `token` (`write_error` 0) or
  // failed with that error number. Flushes and renames, or drops the
  // temporary file's descriptor on failure, and replies with the outcome; a
  // token that is not the open front save's, or one already being committed,
  // gets "no such save". The next save starts afterwards.
  void commit(uint64_t token, int write_error, CommitReply reply);

  // The writer went away (its process ended): a save whose descriptor is out
  // and that is not being committed is dropped, its temporary file removed
  // as after a failed write, and the saves behind it go on.
  void writer_gone();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quellin::core
