/*
 * Answers the watch status from the watcher slot of the shared state; the application and the
 * arguments are not used.
 */
#include "commands/watch.hpp"

#include "infra/watcher/service.hpp"

namespace glimmerfold::commands {

Answered<std::vector<infra::watcher::WatchStatusEntry>> watch_status_body(App&, AppState& state,
                                                                          const NoArgs&) {
  return infra::watcher::watch_status(state.watcher_handle);
}

}  // namespace glimmerfold::commands
