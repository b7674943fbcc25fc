/*
 * Answers the JSON-RPC requests and notifications of one agent session. dispatch_request works out
 * which protocol revision applies, from the request's _meta first and the session's client info
 * second, then handles initialize ahead of the version and _meta checks that other methods must
 * pass. What remains is a chain of method names, with tools/call going through call_tool to the
 * handler's routes. Failures come back as RpcError values, except for arguments a tool could not
 * deserialize, which become a tool result marked as an error.
 */
#include "infra/mcp/dispatch.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <vector>

#include "infra/mcp/server.hpp"
#include "log.hpp"

namespace glimmerfold::infra::mcp {
namespace {

// The pointer leads into params and is valid only as long as params is; null stands for no _meta
// object.
const Json* meta_of(const Json& params) {
  if (!params.is_object()) return nullptr;
  auto it = params.find("_meta");
  return it != params.end() && it->is_object() ? &*it : nullptr;
}

// Takes a null object, so the result of meta_of can be passed on unchecked; a member of another
// type counts as absent.
std::optional<std::string> string_member(const Json* object, std::string_view name) {
  if (!object || !object->is_object()) return std::nullopt;
  auto it = object->find(name);
  if (it == object->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

Json supported_versions() {
  Json out = Json::array();
  for (auto v : kSupportedVersions) out.push_back(v);
  return out;
}

RpcError method_not_found(std::string_view method) {
  return {kMethodNotFound, std::string(method)};
}

Json tool_result_json(const ToolResult& result) {
  Json out;
  out["content"] = Json::array({{{"type", "text"}, {"text", result.text}}});
  out["isError"] = result.is_error;
  return out;
}

Json initialize(McpSession& session, const Json& params) {
  // Comes before the version check, so a client asking for an unsupported version is recorded too,
  // and is answered with get_info's own version.
  session.set_client_info(params);
  Json info = get_info();
  auto requested = string_member(&params, "protocolVersion");
  if (requested && is_supported_version(*requested)) {
    info["protocolVersion"] = *requested;
  } else {
    log::get(kLogTarget)
        ->warn("unsupported protocol version {} asked for; using the server default {}",
               requested.value_or("(none)"), kDefaultProtocolVersion);
  }
  return info;
}

std::expected<Json, RpcError> call_tool(const McpHandler& handler, const Json& params) {
  if (!params.is_object() || !params.contains("name") || !params["name"].is_string())
    return std::unexpected(RpcError{kInvalidParams, "invalid params: missing field `name`"});
  const std::string name = params["name"].get<std::string>();
  std::optional<Json> arguments;
  // A null "arguments" counts as left out.
  if (auto it = params.find("arguments"); it != params.end() && !it->is_null()) {
    if (!it->is_object())
      return std::unexpected(
          RpcError{kInvalidParams, "invalid params: `arguments` is not an object"});
    arguments = *it;
  }
  // A disabled tool answers exactly as a name that no tool has.
  const McpHandler::Tool* tool = handler.is_disabled(name) ? nullptr : handler.find_enabled(name);
  if (!tool) return std::unexpected(RpcError{kInvalidParams, "tool not found"});
  auto result = tool->route(arguments);
  if (result) return tool_result_json(*result);
  // Turned into an ordinary result with isError true, so the text reaches the caller as tool
  // output; other errors stay RPC errors.
  if (result.error().code == kInvalidParams &&
      result.error().message.starts_with(kDeserializeFailed))
    return tool_result_json({result.error().message, true});
  return std::unexpected(std::move(result.error()));
}

}  // namespace

bool at_or_after_2026(std::string_view version) {
  // Compared as text, which follows time order only for fixed-width dates such as 2025-06-18.
  return !(version < kRevision2026);
}

bool is_supported_version(std::string_view version) {
  return std::ranges::find(kSupportedVersions, version) != kSupportedVersions.end();
}

std::expected<Json, RpcError> dispatch_request(McpSession& session, std::string_view method,
                                               const Json& params) {
  const Json* meta = meta_of(params);
  const auto meta_version = string_member(meta, kMetaVersion);
  const auto client_info = session.client_info();
  std::optional<std::string> effective = meta_version;
  if (!effective && client_info) effective = string_member(&*client_info, "protocolVersion");
  // Also true for a client that named such a revision at initialize and sends no version in _meta.
  const bool shaped = effective && at_or_after_2026(*effective);

  if (method == "initialize") return initialize(session, params);

  // Ahead of the field check, so an unsupported version gets its own error with the list of
  // supported ones.
  if (meta_version && !is_supported_version(*meta_version)) {
    return std::unexpected(
        RpcError{kUnsupportedVersion,
                 "Unsupported protocol version",
                 {{"requested", *meta_version}, {"supported", supported_versions()}}});
  }

  bool passed_meta_check = false;
  // A client that has initialized and names no 2026 version in _meta skips this; the others must
  // carry version and capabilities in the request itself. server/discover needs them regardless.
  if (method == "server/discover" || !client_info ||
      (meta_version && at_or_after_2026(*meta_version))) {
    std::vector<std::string_view> faulty;
    if (!meta_version) faulty.push_back(kMetaVersion);
    const bool capabilities_ok = meta && meta->contains(kMetaCapabilities) &&
                                 (*meta)[std::string(kMetaCapabilities)].is_object();
    if (!capabilities_ok) faulty.push_back(kMetaCapabilities);
    if (!faulty.empty()) {
      return std::unexpected(
          RpcError{kInvalidParams,
                   fmt::format("request _meta is missing or has malformed required fields: {}",
                               fmt::join(faulty, ", "))});
    }
    passed_meta_check = true;
  }
  // Wider than shaped: without client info, a supported older version in _meta passes the check,
  // so ping is refused while results from complete() go without resultType.
  const bool revision_2026 = shaped || passed_meta_check;

  auto complete = [&](Json result) {
    if (shaped) result["resultType"] = "complete";
    return result;
  };

  if (method == "ping") {
    if (revision_2026) return std::unexpected(method_not_found(method));
    return Json::object();
  }
  if (method == "server/discover") {
    Json info = get_info();
    Json out;
    out["resultType"] = "complete";
    out["supportedVersions"] = supported_versions();
    out["capabilities"] = info["capabilities"];
    out["instructions"] = info["instructions"];
    out["ttlMs"] = 0;
    out["cacheScope"] = "private";
    out["_meta"]["io.modelcontextprotocol/serverInfo"] = info["serverInfo"];
    return out;
  }
  if (method == "completion/complete")
    return complete({{"completion", {{"values", Json::array()}}}});
  if (method == "prompts/list") return complete({{"prompts", Json::array()}});
  if (method == "resources/list") return complete({{"resources", Json::array()}});
  if (method == "resources/templates/list") return complete({{"resourceTemplates", Json::array()}});
  if (method == "tools/list") {
    Json tools = Json::array();
    for (auto& definition : session.handler().enabled_tools())
      tools.push_back(std::move(definition));
    Json out = complete({{"tools", std::move(tools)}});
    if (shaped) out["cacheScope"] = "public";
    return out;
  }
  if (method == "tools/call") {
    auto result = call_tool(session.handler(), params);
    // Errors pass through without resultType.
    if (!result) return result;
    return complete(std::move(*result));
  }
  // Everything else, the task, subscription, prompt, resource and logging methods included.
  return std::unexpected(method_not_found(method));
}

// Notifications get no reply, and names other than this one are dropped silently.
void dispatch_notification(McpSession&, std::string_view method, const Json&) {
  if (method == "notifications/initialized") log::get(kLogTarget)->info("client initialized");
}

}  // namespace glimmerfold::infra::mcp
