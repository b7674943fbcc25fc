#include "infra/mcp/transport.hpp"

#include <algorithm>
#include <cctype>

#include "infra/config/app_config.hpp"
#include "infra/mcp/auth.hpp"
#include "infra/work/uuid.hpp"

namespace glimmerfold::infra::mcp {
namespace {

using httplib::Request;
using httplib::Response;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kSessionNotFound = -32001;

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool icontains(std::string_view text, std::string_view part) {
  return std::ranges::search(text, part, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         }).begin() != text.end();
}

std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void send_json(Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(dump(body), "application/json");
}

Json error_json(const RpcError& error) {
  Json out;
  out["code"] = error.code;
  out["message"] = error.message;
  if (!error.data.is_null()) out["data"] = error.data;
  return out;
}

void send_rpc_error(Response& res, int status, int code, std::string message) {
  send_json(
      res, status,
      {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", error_json({code, std::move(message)})}});
}

void send_text(Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text), "text/plain");
}

// No content type and no challenge: the body alone says why.
void send_unauthorized(Response& res) {
  res.status = 401;
  res.body = std::string(kUnauthorizedBody);
}

std::optional<std::string_view> first_header(const Request& req, const char* name) {
  auto it = req.headers.find(name);  // the first of equal names, as they arrived
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

Json answer(const Json& id, std::expected<Json, RpcError> outcome) {
  Json out;
  out["jsonrpc"] = "2.0";
  out["id"] = id;
  if (outcome)
    out["result"] = std::move(*outcome);
  else
    out["error"] = error_json(outcome.error());
  return out;
}

}  // namespace

bool loopback_authority(std::string_view authority) {
  std::string_view host;
  std::string_view rest;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    rest = authority.substr(close + 1);
  } else {
    const auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) rest = authority.substr(colon);
  }
  if (!rest.empty()) {
    const auto digits = rest.substr(1);
    if (rest[0] != ':' || digits.empty() || digits.size() > 5 ||
        !std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); }))
      return false;
  }
  if (authority.starts_with('[')) return host == "::1";
  return iequals(host, "localhost") || host == "127.0.0.1";
}

bool loopback_origin(std::string_view origin) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() > scheme.size() && iequals(origin.substr(0, scheme.size()), scheme))
      return loopback_authority(origin.substr(scheme.size()));
  }
  return false;
}

StreamableHttpService::StreamableHttpService(Guarded<config::AppConfig>& live,
                                             std::optional<std::vector<std::string>> allowed_tools)
    : live_(live), allowed_tools_(std::move(allowed_tools)) {}

bool StreamableHttpService::admit(const Request& req, Response& res) {
  if (!request_authorized(live_, first_header(req, "Authorization"))) {
    send_unauthorized(res);
    return false;
  }
  auto host = first_header(req, "Host");
  if (!host || !loopback_authority(*host)) {
    send_text(res, 403, "Forbidden: Host header is not allowed");
    return false;
  }
  if (auto origin = first_header(req, "Origin"); origin && !loopback_origin(*origin)) {
    send_text(res, 403, "Forbidden: Origin is not allowed");
    return false;
  }
  return true;
}

void StreamableHttpService::mount(httplib::Server& server) {
  server.set_payload_max_length(kMaxBodyBytes);
  // Runs before the body is read, for every path and method.
  server.set_pre_routing_handler([this](const Request& req, Response& res) {
    return admit(req, res) ? httplib::Server::HandlerResponse::Unhandled
                           : httplib::Server::HandlerResponse::Handled;
  });
  // A client that waits for "100 Continue" gets the refusal instead, and sends no body.
  server.set_expect_100_continue_handler(
      [this](const Request& req, Response& res) { return admit(req, res) ? 100 : res.status; });
  const std::string path = R"(/mcp(/.*)?)";
  server.Post(path, [this](const Request& req, Response& res) { post(req, res); });
  server.Delete(path, [this](const Request& req, Response& res) { end_session(req, res); });
  server.Get(path, [](const Request&, Response& res) {
    res.set_header("Allow", "POST, DELETE");
    send_text(res, 405, "Method Not Allowed: this server offers no event stream");
  });
}

std::size_t StreamableHttpService::session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

std::shared_ptr<McpSession> StreamableHttpService::open_session(std::string& id) {
  auto session = std::make_shared<McpSession>(McpHandler(live_, allowed_tools_));
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Sessions that agents left without ending them go after a while.
  std::erase_if(sessions_, [&](const auto& entry) {
    return now - entry.second.last_used > kSessionIdleLimit;
  });
  do {
    id = work::new_uuid_v4();
  } while (sessions_.contains(id));
  sessions_.emplace(id, Entry{session, now});
  return session;
}

std::shared_ptr<McpSession> StreamableHttpService::find_session(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  it->second.last_used = std::chrono::steady_clock::now();
  return it->second.session;
}

void StreamableHttpService::post(const Request& req, Response& res) {
  const std::string content_type = req.get_header_value("Content-Type");
  if (!content_type.starts_with("application/json") &&
      !iequals(content_type.substr(0, 16), "application/json")) {
    send_text(res, 415, "Unsupported Media Type: Content-Type must be application/json");
    return;
  }
  if (req.has_header("Accept")) {
    const std::string accept = req.get_header_value("Accept");
    if (!icontains(accept, "application/json") && !icontains(accept, "*/*") &&
        !icontains(accept, "application/*")) {
      send_text(res, 406, "Not Acceptable: the client must accept application/json");
      return;
    }
  }
  const Json message = Json::parse(req.body, nullptr, false);
  if (message.is_discarded()) {
    send_rpc_error(res, 400, kParseError, "Parse error");
    return;
  }
  if (!message.is_object() || message.value("jsonrpc", Json()) != "2.0") {
    send_rpc_error(res, 400, kInvalidRequest, "Invalid Request: expected one JSON-RPC 2.0 message");
    return;
  }
  const auto method_it = message.find("method");
  const auto id_it = message.find("id");
  const bool has_id = id_it != message.end() && (id_it->is_string() || id_it->is_number_integer());
  if (method_it == message.end()) {
    // An answer to a request of ours; the server sends none, so there is nothing to match.
    if (has_id && (message.contains("result") || message.contains("error"))) {
      res.status = 202;
      return;
    }
    send_rpc_error(res, 400, kInvalidRequest, "Invalid Request: no method");
    return;
  }
  if (!method_it->is_string() || (id_it != message.end() && !has_id)) {
    send_rpc_error(res, 400, kInvalidRequest, "Invalid Request: malformed method or id");
    return;
  }
  const std::string method = method_it->get<std::string>();
  const Json params = message.value("params", Json());

  std::shared_ptr<McpSession> session;
  std::string session_id;
  if (req.has_header(kSessionHeader.data())) {
    session_id = req.get_header_value(kSessionHeader.data());
    session = find_session(session_id);
    if (!session) {
      send_rpc_error(res, 404, kSessionNotFound, "Session not found");
      return;
    }
  } else if (has_id && method == "initialize") {
    session = open_session(session_id);
    res.set_header(kSessionHeader.data(), session_id);
  } else if (has_id && method == "ping") {
    send_json(res, 200, answer(*id_it, Json::object()));
    return;
  } else if (has_id && params.is_object() && params.contains("_meta")) {
    // A request that carries its own metadata is answered on a session of its own that
    // keeps no client information, so the metadata check applies to it.
    McpSession once(McpHandler(live_, allowed_tools_));
    send_json(res, 200, answer(*id_it, dispatch_request(once, method, params)));
    return;
  } else {
    send_rpc_error(res, 400, kInvalidRequest,
                   "Bad Request: no Mcp-Session-Id; send initialize first");
    return;
  }

  if (!has_id) {
    dispatch_notification(*session, method, params);
    res.status = 202;
    return;
  }
  send_json(res, 200, answer(*id_it, dispatch_request(*session, method, params)));
}

void StreamableHttpService::end_session(const Request& req, Response& res) {
  if (!req.has_header(kSessionHeader.data())) {
    send_rpc_error(res, 400, kInvalidRequest, "Bad Request: no Mcp-Session-Id");
    return;
  }
  const std::string id = req.get_header_value(kSessionHeader.data());
  std::lock_guard lock(mutex_);
  if (sessions_.erase(id) == 0) {
    send_rpc_error(res, 404, kSessionNotFound, "Session not found");
    return;
  }
  res.status = 200;
}

}  // namespace glimmerfold::infra::mcp
