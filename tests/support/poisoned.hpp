#pragma once
// Leaves a Guarded value poisoned, as a holder that failed inside would.

#include <stdexcept>

#include "guarded.hpp"

namespace glimmerfold::testing {

template <class T>
void poison(Guarded<T>& guarded) {
  try {
    (void)guarded.with([](T&) -> int { throw std::runtime_error("holder failed"); });
  } catch (const std::runtime_error&) {
  }
}

}  // namespace glimmerfold::testing
