/*
 * Gives each session handler a table that pairs a tool's JSON definition with the route that runs
 * it. The constructor fills the table and then marks as disabled the tools that the allow list
 * leaves out; listing and lookup consult both containers, and no method changes them afterwards.
 * Failure takes two forms: arguments that cannot be read become a protocol error, while settings
 * that cannot be read or written as JSON become a tool result with its error flag set.
 */
#include "infra/mcp/handler.hpp"

#include <fmt/format.h>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::mcp {
namespace {

constexpr std::string_view kPingName = "ping";
constexpr std::string_view kPingDescription = "连通性测试：原样返回传入文本";
constexpr std::string_view kSettingsName = "get_settings";
constexpr std::string_view kSettingsDescription =
    "返回当前应用设置快照（ui_theme 与 mcp 配置，token 不泄露）";

// The article is part of the phrase, so that it fits the error sentence: arguments of 5 give
// "invalid type: a number, expected struct PingParams".
std::string_view json_type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "a number";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::string:
      return "a string";
    default:
      return "a value";
  }
}

RpcError deserialize_error(std::string reason) {
  return {kInvalidParams, fmt::format("{} {}", kDeserializeFailed, reason)};
}

}  // namespace

std::expected<PingParams, RpcError> parse_ping_params(const std::optional<Json>& arguments) {
  // Absent arguments pass this check and end as a missing field, but an explicit JSON null is
  // present and fails here as "invalid type: null".
  if (arguments && !arguments->is_object())
    return std::unexpected(deserialize_error(
        fmt::format("invalid type: {}, expected struct PingParams", json_type_name(*arguments))));
  if (!arguments || !arguments->contains("text"))
    return std::unexpected(deserialize_error("missing field `text`"));
  // operator[] on a const object requires the key to exist, so this must stay after the contains
  // check.
  const Json& text = (*arguments)["text"];
  if (!text.is_string())
    return std::unexpected(deserialize_error(
        fmt::format("invalid type: {}, expected a string for field `text`", json_type_name(text))));
  return PingParams{text.get<std::string>()};
}

// The static is initialised once, even with concurrent callers, and the reference stays valid
// until the program exits.
const Json& ping_params_schema() {
  static const Json schema = [] {
    Json s;
    s["$schema"] = "https://json-schema.org/draft/2020-12/schema";
    s["title"] = "PingParams";
    s["type"] = "object";
    s["properties"]["text"] = {{"type", "string"}, {"description", "要回显的文本"}};
    s["required"] = Json::array({"text"});
    return s;
  }();
  return schema;
}

Json get_info() {
  Json info;
  info["protocolVersion"] = kDefaultProtocolVersion;
  info["capabilities"] = {{"tools", Json::object()}};
  info["serverInfo"] = {{"name", kServerName}, {"version", GLIMMERFOLD_VERSION}};
  info["instructions"] = kInstructions;
  return info;
}

std::expected<ToolResult, RpcError> ping(const std::optional<Json>& arguments) {
  auto params = parse_ping_params(arguments);
  if (!params) return std::unexpected(std::move(params.error()));
  return ToolResult{std::move(params->text), false};
}

ToolResult get_settings(Guarded<config::AppConfig>& live) {
  // The lambda returns a copy, so the snapshot below is built from one consistent state of the
  // settings.
  auto settings = live.with([](const config::AppConfig& c) { return c; });
  if (!settings) return {settings.error(), true};
  // A plain (sorted) object: members come out in byte order of their names.
  nlohmann::json snapshot;
  const auto& mcp = settings->mcp;
  // Null means that no list is configured; an empty list stays [], which allows no tool.
  snapshot["mcp"]["allowed_tools"] =
      mcp.allowed_tools ? nlohmann::json(*mcp.allowed_tools) : nlohmann::json(nullptr);
  snapshot["mcp"]["enabled"] = mcp.enabled;
  snapshot["mcp"]["port"] = mcp.port;
  // Reports only whether a token exists, so its text never enters the snapshot.
  snapshot["mcp"]["token_set"] = !mcp.token.empty();
  snapshot["ui_theme"]["theme"] = settings->ui_theme.theme;
  try {
    return {snapshot.dump(2), false};
  } catch (const nlohmann::json::exception& e) {
    // Text that is not UTF-8 cannot be written as JSON.
    return {e.what(), true};
  }
}

McpHandler::McpHandler(Guarded<config::AppConfig>& live,
                       std::optional<std::vector<std::string>> allowed_tools)
    : live_(&live) {
  Json ping_definition;
  ping_definition["name"] = kPingName;
  ping_definition["description"] = kPingDescription;
  ping_definition["inputSchema"] = ping_params_schema();
  tools_.emplace(std::string(kPingName), Tool{std::move(ping_definition), ping});

  Json settings_definition;
  settings_definition["name"] = kSettingsName;
  settings_definition["description"] = kSettingsDescription;
  settings_definition["inputSchema"] = {{"type", "object"}, {"properties", Json::object()}};
  // Captures the settings pointer, not `this`, so the route still works after the handler is moved
  // into its session. The settings must outlive the handler.
  tools_.emplace(
      std::string(kSettingsName),
      Tool{std::move(settings_definition),
           [live = live_](const std::optional<Json>&) -> std::expected<ToolResult, RpcError> {
             return get_settings(*live);
           }});

  if (!allowed_tools) return;
  // Only registered names reach disabled_: with ["ping", "other"], get_settings is disabled and
  // "other" has no effect. An empty list disables both tools.
  const std::set<std::string, std::less<>> allowed(allowed_tools->begin(), allowed_tools->end());
  for (const auto& [name, tool] : tools_)
    if (!allowed.contains(name)) disabled_.insert(name);
}

std::vector<Json> McpHandler::enabled_tools() const {
  std::vector<Json> out;
  for (const auto& [name, tool] : tools_)
    if (!disabled_.contains(name)) out.push_back(tool.definition);
  return out;
}

// False for an unknown name too, which lets a caller tell a disabled tool from one that does not
// exist; find_enabled returns null for both.
bool McpHandler::is_disabled(std::string_view name) const {
  return disabled_.contains(name);
}

const McpHandler::Tool* McpHandler::find_enabled(std::string_view name) const {
  if (disabled_.contains(name)) return nullptr;
  auto it = tools_.find(name);
  // The pointer refers to an entry of tools_, so it must not be used after the handler is
  // destroyed.
  return it == tools_.end() ? nullptr : &it->second;
}

}  // namespace glimmerfold::infra::mcp
