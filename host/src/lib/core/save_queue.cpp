/*
 * Runs saves one at a time from a deque in which only the front save is active. A worker reads its
 * headers and creates the temporary file; the completion, back on the caller's thread, lends out a
 * token and descriptor. A later commit or writer_gone ends the save, and finish_front pops it and
 * starts the next. The queue's own fields are touched only on the caller's thread, without a lock,
 * while a worker uses just the Save it was handed and the known files.
 */
#include "core/save_queue.h"

#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "core/atomic_write.h"
#include "core/save_pdf.h"

namespace quellin::core {

namespace {

Headers headers_from_json(const std::string& text) {
  Headers headers;
  // With exceptions off, malformed text parses to a discarded value, which is no array. The
  // headers then stay empty and the save fails for want of its path header.
  const auto pairs = nlohmann::json::parse(text, nullptr, false);
  if (!pairs.is_array()) return headers;
  for (const auto& pair : pairs) {
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
      headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  }
  return headers;
}

struct Save {
  std::string headers_json;
  SaveQueue::OpenReply reply;
  uint64_t token = 0;  // 0 until the file is open and lent out
  std::string target;  // as the request named it
  // The temporary file until the commit; dropped uncommitted, it removes
  // itself.
  std::optional<SavingFile> file;
  bool committing = false;
};

}  // namespace

struct SaveQueue::State : std::enable_shared_from_this<SaveQueue::State> {
  WorkRunner run;
  KnownFiles* known = nullptr;
  // Workers hold a raw pointer to the front Save, so it may be popped only when no work is running
  // on it.
  std::deque<std::unique_ptr<Save>> saves;
  bool front_open = false;  // the front save is being opened or is out with the writer
  uint64_t next_token = 1;

  void finish_front() {
    saves.pop_front();
    front_open = false;
    start_next();
  }

  void start_next() {
    if (saves.empty() || front_open) return;
    front_open = true;
    Save* save = saves.front().get();
    auto error = std::make_shared<std::string>();
    run(
        [save, error, known = known] {
          const Headers headers = headers_from_json(save->headers_json);
          auto target = save_target(headers);
          if (!target) {
            *error = target.error_message();
            return;
          }
          auto file = open_saving_file(
              *target, known ? expected_identity(*target, headers, *known) : std::nullopt);
          if (!file) {
            *error = file.error_message();
            return;
          }
          save->target = std::move(*target);
          save->file.emplace(std::move(*file));
        },
        [self = shared_from_this(), save, error] {
          // Moved to a local because the reply may itself call writer_gone, which destroys the
          // Save. Nothing reads the Save after a successful reply.
          const OpenReply reply = std::move(save->reply);
          SaveOpened answer;
          if (!error->empty()) {
            answer.error = *error;
            reply(answer);
            self->finish_front();
            return;
          }
          save->token = self->next_token++;
          answer.ok = true;
          answer.token = save->token;
          answer.fd = save->file->fd();
          reply(answer);
        });
  }
};

SaveQueue::SaveQueue(WorkRunner run, KnownFiles* known) : state_(std::make_shared<State>()) {
  state_->run = std::move(run);
  state_->known = known;
}

void SaveQueue::open(std::string headers_json, OpenReply reply) {
  auto save = std::make_unique<Save>();
  save->headers_json = std::move(headers_json);
  save->reply = std::move(reply);
  state_->saves.push_back(std::move(save));
  state_->start_next();
}

void SaveQueue::commit(uint64_t token, int write_error, CommitReply reply) {
  Save* save = state_->front_open && !state_->saves.empty() ? state_->saves.front().get() : nullptr;
  if (!save || save->token == 0 || save->token != token || save->committing) {
    reply(Status::error("no such save"));
    return;
  }
  // Set before the work starts, so that a second commit is refused and writer_gone leaves the Save
  // to the worker.
  save->committing = true;
  auto status = std::make_shared<Status>(ok_status());
  state_->run(
      [save, write_error, status, known = state_->known] {
        auto written = commit_saving_file(std::move(*save->file), write_error);
        save->file.reset();
        if (!written) {
          *status = Status::error(written.error_message());
          return;
        }
        // Recorded before the completion starts the next save, so a queued save over the same file
        // is checked against this version.
        if (known) remember_saved(save->target, *written, *known);
      },
      [state = state_, reply = std::move(reply), status] {
        reply(*status);
        state->finish_front();
      });
}

void SaveQueue::writer_gone() {
  // A save still being opened has token 0 and is left alone, since its worker is writing into it.
  if (state_->front_open && !state_->saves.empty() && state_->saves.front()->token != 0 &&
      !state_->saves.front()->committing) {
    state_->finish_front();
  }
}

}  // namespace quellin::core
