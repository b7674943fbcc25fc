#pragma once
// One protocol session's handler: the server information an agent receives when it initialises,
// and the session's two read-only tools, "ping" and "get_settings", limited by `allowedTools`.

#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "guarded.hpp"

namespace glimmerfold::infra::config {
struct AppConfig;
}

namespace glimmerfold::infra::mcp {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kServerName = "glimmerfold-mcp";
inline constexpr std::string_view kDefaultProtocolVersion = "2025-11-25";
inline constexpr std::string_view kInstructions =
    "Glimmerfold MCP 服务。示例工具：ping（连通性）、get_settings（只读设置快照）。";
inline constexpr std::string_view kDeserializeFailed = "failed to deserialize parameters:";

// A JSON-RPC error answer; `data` is left out when null.
struct RpcError {
  int code = 0;
  std::string message;
  Json data = nullptr;
  bool operator==(const RpcError&) const = default;
};
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kUnsupportedVersion = -32022;

// A tool result: one text item and the error flag.
struct ToolResult {
  std::string text;
  bool is_error = false;
};

struct PingParams {
  std::string text;
};

// The arguments of a call (none: an empty object) read as PingParams; a fault is the
// invalid-parameters error "failed to deserialize parameters: {}".
std::expected<PingParams, RpcError> parse_ping_params(const std::optional<Json>& arguments);
// The JSON Schema (draft 2020-12) of PingParams, made once.
const Json& ping_params_schema();

// Capabilities, name, version, instructions and the default protocol version; constant.
Json get_info();

class McpHandler {
 public:
  using Route = std::function<std::expected<ToolResult, RpcError>(const std::optional<Json>&)>;
  struct Tool {
    Json definition;
    Route route;
  };

  // `allowed_tools` null: both tools enabled; otherwise only the listed names (exact match).
  McpHandler(Guarded<config::AppConfig>& live,
             std::optional<std::vector<std::string>> allowed_tools);

  // Enabled tool definitions in byte order of their names.
  std::vector<Json> enabled_tools() const;
  bool is_disabled(std::string_view name) const;
  // The enabled tool of exactly this name, or null.
  const Tool* find_enabled(std::string_view name) const;

 private:
  Guarded<config::AppConfig>* live_;
  std::map<std::string, Tool, std::less<>> tools_;  // ordered by name, byte for byte
  std::set<std::string, std::less<>> disabled_;
};

// The tools' operations.
std::expected<ToolResult, RpcError> ping(const std::optional<Json>& arguments);
ToolResult get_settings(Guarded<config::AppConfig>& live);

}  // namespace glimmerfold::infra::mcp
