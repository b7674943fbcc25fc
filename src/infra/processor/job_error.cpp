#include "infra/processor/job_error.hpp"

#include "infra/processor/naming.hpp"
#include "infra/work/backup_copies.hpp"
#include "log.hpp"
#include "platform/error_codes.hpp"

namespace glimmerfold::infra::processor {

JobError cancelled_job() {
  return {JobErrorCode::cancelled, std::string(platform::kCancelled)};
}

void settle_backup_copy(const work::QueueItem& item, const JobResult& result) {
  // Only a failed revert may have left the result where the source was; any other failure
  // renamed nothing over the source, and a success no longer needs the copy.
  if (!result && result.error().code == JobErrorCode::revert_failed) {
    glimmerfold::log::get(kLogTarget)
        ->debug("backup copy kept after a failed revert: {}", item.backup_path.string());
    work::release_backup_copy(item.backup_path);
    return;
  }
  remove_temp_file(item);
}

}  // namespace glimmerfold::infra::processor
