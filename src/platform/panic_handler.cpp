/*
 * Keeps one process-wide handler in an atomic pointer, so threads can set and call it without a
 * lock.
 */
#include "platform/panic_handler.hpp"

#include <atomic>

namespace glimmerfold::platform {
namespace {

std::atomic<PanicHandler> g_handler{nullptr};

}  // namespace

void set_panic_handler(PanicHandler handler) {
  g_handler.store(handler);
}

void report_panic(const std::exception_ptr& error, std::source_location where) {
  // Loaded once, so the handler tested is the one called.
  if (const PanicHandler handler = g_handler.load()) handler(error, where);
}

}  // namespace glimmerfold::platform
