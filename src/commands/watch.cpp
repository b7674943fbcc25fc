#include "commands/watch.hpp"

#include "infra/watcher/service.hpp"

namespace glimmerfold::commands {

Answer watch_status_body(App&, AppState& state, const NoArgs&) {
  return answer_with(infra::watcher::watch_status(state.watcher_handle), [](const auto& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : entries) list.push_back(infra::watcher::to_json(entry));
    return list;
  });
}

}  // namespace glimmerfold::commands
