/*
 * Keeps subscriptions in one map from id to window and event; each method holds the mutex for its
 * whole body.
 */
#include "platform/event_listeners.hpp"

#include <set>

namespace glimmerfold::platform {

std::uint64_t EventListeners::listen(std::string_view window_label, std::string_view event) {
  std::lock_guard lock(mutex_);
  // Ids are not reused after an unlisten, so a stale id cannot remove a newer subscription.
  std::uint64_t id = next_id_++;
  subscriptions_.emplace(id, Subscription{std::string(window_label), std::string(event)});
  return id;
}

bool EventListeners::unlisten(std::string_view window_label, std::string_view event,
                              std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = subscriptions_.find(id);
  // The id alone is not enough: window and event must match what listen stored.
  if (it == subscriptions_.end() || it->second.window != window_label || it->second.event != event)
    return false;
  subscriptions_.erase(it);
  return true;
}

void EventListeners::forget_window(std::string_view window_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(subscriptions_,
                [&](const auto& entry) { return entry.second.window == window_label; });
}

std::vector<std::string> EventListeners::windows_for(std::string_view event) const {
  std::lock_guard lock(mutex_);
  // A window subscribed twice to the event appears once.
  std::set<std::string> windows;
  for (const auto& [id, sub] : subscriptions_)
    if (sub.event == event) windows.insert(sub.window);
  return {windows.begin(), windows.end()};
}

}  // namespace glimmerfold::platform
