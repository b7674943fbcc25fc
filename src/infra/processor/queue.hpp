#pragma once
// The conversion queue: the files the interface has queued for the next batch, each with a
// private backup copy of its bytes, and the cancellation handle of the running batch.

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "guarded.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/vips/help_cache.hpp"
#include "infra/work/queue_item.hpp"

namespace glimmerfold::infra::processor {

// What the interface sends to queue one file (an element of "files" of enqueue_files). What the
// file is comes from its bytes, never from the sender.
struct EnqueueFileInput {
  std::string id;       // the interface's row id, carried by every progress event
  std::string name;     // file name without its extension: the output's stem
  std::string ext;      // extension as sent (upper case from the interface), without the dot
  std::string preview;  // full path of the source file
  bool operator==(const EnqueueFileInput&) const = default;
};

// The queue part of the shared application state (`AppState::conversion_queue`).
struct ConversionQueue {
  // The queued files; taken by the command thread (enqueue, remove) and the batch start.
  Guarded<std::vector<work::QueueItem>> items;
  // The running batch's cancellation; set and cleared by the batch, read by cancel_convert.
  Guarded<std::optional<std::stop_source>> cancel;
  // The vips help-text cache of the whole run: every batch job and every watched job share it.
  vips::SharedHelpCache shared_map = vips::new_help_cache();
};

// A `name` or `ext` becomes part of file names: refuses "/", NUL, "." and "..", so nothing built
// from it can leave its folder. `what` names the field in the message.
std::expected<void, std::string> check_file_name_part(std::string_view what,
                                                      std::string_view value);

// Checks the names, reads the source's size and makes the backup copy (with a fresh
// modification time, so the stale-file sweep leaves it alone). The item's format is the one that
// the head the copy read shows (empty when it shows none the program reads), and the copy is
// named with that format's extension (none for no format), whatever `ext` says.
std::expected<work::QueueItem, std::string> prepare_queue_item(const EnqueueFileInput& input);

// The format a queued file is, as the list writes extensions: `ext` as sent when it names the
// format that its bytes show, else that format's own extension in capitals; empty when its
// bytes show none the program reads.
std::string shown_format(const work::QueueItem& item);

}  // namespace glimmerfold::infra::processor
