#include "log.hpp"

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "log_queue.hpp"

namespace glimmerfold::log {
namespace {

// Counts the flushes that reach it. The logging thread takes requests in order, so once the
// flush asked for after a record has been counted, that record has reached the sinks.
class FlushMarker : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The logging thread.
  void flush_() override {
    {
      std::lock_guard lock(counted_mutex_);
      ++counted_;
    }
    counted_changed_.notify_all();
  }
  void sink_it_(const spdlog::details::log_msg&) override {}

  // Any thread: whether `ticket` flushes were counted within `limit`.
  bool wait_for(std::uint64_t ticket, std::chrono::milliseconds limit) {
    std::unique_lock lock(counted_mutex_);
    return counted_changed_.wait_for(lock, limit, [&] { return counted_ >= ticket; });
  }

 private:
  std::mutex counted_mutex_;  // guards counted_
  std::condition_variable counted_changed_;
  std::uint64_t counted_ = 0;
};

struct Registry {
  // Guards `loggers` and `level`; taken by any thread that asks for a logger.
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  // One thread writes for every logger.
  std::shared_ptr<spdlog::details::thread_pool> writer =
      std::make_shared<spdlog::details::thread_pool>(kQueuedRecords, 1);
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  spdlog::level::level_enum level = spdlog::level::debug;
  // drain()'s own logger: its flushes go to the fan-out, then to the marker.
  std::shared_ptr<FlushMarker> marker = std::make_shared<FlushMarker>();
  std::shared_ptr<spdlog::async_logger> drainer;
  std::mutex drain_mutex;  // guards tickets; held while a flush request is queued
  std::uint64_t tickets = 0;
};

std::shared_ptr<spdlog::async_logger> async_logger(Registry& r, std::string name,
                                                   spdlog::sinks_init_list sinks) {
  return std::make_shared<spdlog::async_logger>(std::move(name), sinks, r.writer,
                                                spdlog::async_overflow_policy::overrun_oldest);
}

Registry& registry() {
  static Registry* r = [] {
    auto* reg = new Registry();  // never destroyed: loggers may be used during exit
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    console->set_level(spdlog::level::info);
    reg->fanout->add_sink(console);
    reg->drainer = async_logger(*reg, "glimmerfold_lib::log", {reg->fanout, reg->marker});
    return reg;
  }();
  return *r;
}

}  // namespace

std::shared_ptr<spdlog::logger> get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto logger = async_logger(r, std::string(target), {r.fanout});
  logger->set_level(r.level);
  logger->flush_on(spdlog::level::warn);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

void add_sink(spdlog::sink_ptr sink) {
  registry().fanout->add_sink(std::move(sink));
}

void remove_sink(const spdlog::sink_ptr& sink) {
  registry().fanout->remove_sink(sink);
}

void set_level(spdlog::level::level_enum level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.level = level;
  for (auto& [name, logger] : r.loggers) logger->set_level(level);
}

bool drain(std::chrono::milliseconds limit) {
  auto& r = registry();
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(r.drain_mutex);
    ticket = ++r.tickets;
    r.drainer->flush();
  }
  return r.marker->wait_for(ticket, limit);
}

}  // namespace glimmerfold::log
