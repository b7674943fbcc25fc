#include "app/app.hpp"

namespace glimmerfold {

void App::manage(std::shared_ptr<AppState> state) {
  std::lock_guard lock(mutex_);
  if (!state_) state_ = std::move(state);
}

std::shared_ptr<AppState> App::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace glimmerfold
