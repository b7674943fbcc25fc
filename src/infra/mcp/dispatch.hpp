#pragma once
// The answer to one protocol request of a session: version and `_meta` checks, then the method
// table (the handler answers "initialize", "tools/list" and "tools/call"; every other method gets
// the standard answer). Notifications are never answered.

#include <array>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "infra/mcp/handler.hpp"

namespace glimmerfold::infra::mcp {

inline constexpr std::array<std::string_view, 5> kSupportedVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"};
inline constexpr std::string_view kRevision2026 = "2026-07-28";
inline constexpr std::string_view kMetaVersion = "io.modelcontextprotocol/protocolVersion";
inline constexpr std::string_view kMetaCapabilities = "io.modelcontextprotocol/clientCapabilities";

// Byte order, a prefix first.
bool at_or_after_2026(std::string_view version);
bool is_supported_version(std::string_view version);

// One session: its handler and the parameters of its latest "initialize" (the client
// information), read and replaced under the session's own lock.
class McpSession {
 public:
  explicit McpSession(McpHandler handler) : handler_(std::move(handler)) {}
  const McpHandler& handler() const { return handler_; }
  std::optional<Json> client_info() const {
    std::lock_guard lock(mutex_);
    return client_info_;
  }
  void set_client_info(Json info) {
    std::lock_guard lock(mutex_);
    client_info_ = std::move(info);
  }

 private:
  McpHandler handler_;
  mutable std::mutex mutex_;  // guards client_info_
  std::optional<Json> client_info_;
};

// `params` is the request's "params" (null when absent). The result object or the error answer.
std::expected<Json, RpcError> dispatch_request(McpSession& session, std::string_view method,
                                               const Json& params);
void dispatch_notification(McpSession& session, std::string_view method, const Json& params);

}  // namespace glimmerfold::infra::mcp
