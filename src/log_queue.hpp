#pragma once
// The queue between the module loggers and their sinks. Module loggers are asynchronous: a
// record is queued and one logging thread hands it to the sinks, so no request, event or job
// thread ever waits on a sink (a pipe nobody drains, a slow disk). The queue is bounded; when
// it is full the oldest records are dropped rather than the caller held.

#include <chrono>
#include <cstddef>

namespace glimmerfold::log {

inline constexpr std::size_t kQueuedRecords = 4096;

// Waits until every record queued before the call has reached the sinks and they are flushed,
// at most `limit` (a sink that blocks holds it that long): before an exit or an exec, and for
// tests that read what was logged. False when the limit passed first.
bool drain(std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace glimmerfold::log
