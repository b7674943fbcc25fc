#pragma once
// Which window listens to which event: the pages subscribe through "plugin:event|listen" and
// events are delivered only to windows that listen.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace glimmerfold::platform {

class EventListeners {
 public:
  // Any thread. Returns the subscription's id (never 0).
  std::uint64_t listen(std::string_view window_label, std::string_view event);
  // Any thread. False when no such subscription exists.
  bool unlisten(std::string_view window_label, std::string_view event, std::uint64_t id);
  // Any thread: drops every subscription of a closed window.
  void forget_window(std::string_view window_label);
  // Any thread: the windows with at least one subscription to `event`, in label order.
  std::vector<std::string> windows_for(std::string_view event) const;

 private:
  struct Subscription {
    std::string window;
    std::string event;
  };
  // Guards `next_id_` and `subscriptions_`.
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Subscription> subscriptions_;
};

}  // namespace glimmerfold::platform
