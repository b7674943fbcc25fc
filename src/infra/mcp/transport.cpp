/*
 * Answers HTTP requests that carry JSON-RPC and keeps a table of client sessions between them. The
 * hooks from routes lead to admit, which checks token, Host and Origin, and to route, which
 * repeats none of those checks and so depends on admit having passed the request. POST validates
 * headers and body, picks a session and hands the message to the dispatch functions. The session
 * table is shared state under one mutex, held for lookups and changes but not during dispatch, so
 * a running request works on its own shared_ptr. Sessions leave by DELETE, eviction or sweep, and
 * each way ends the session's event stream first.
 */
#include "infra/mcp/transport.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "infra/config/app_config.hpp"
#include "infra/mcp/auth.hpp"
#include "infra/work/uuid.hpp"
#include "platform/json_depth.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::mcp {
namespace {

using Request = HttpRequest;
using Response = HttpResponse;

constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kSessionNotFound = -32001;

using platform::ascii_iequals;

// Both sides are lowered byte by byte, so "Application/JSON; q=0.9" contains "application/json".
// The unsigned char parameters matter: std::tolower is undefined for the negative values a plain
// char can hold.
bool icontains(std::string_view text, std::string_view part) {
  return std::ranges::search(text, part, [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         }).begin() != text.end();
}

std::string dump(const Json& value) {
  // With the replace handler, invalid UTF-8 in a string becomes a replacement character; the
  // default handler would throw while the reply is being built.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Response send_json(int status, const Json& body) {
  Response res;
  res.status = status;
  res.set_content(dump(body), "application/json");
  return res;
}

Json error_json(const RpcError& error) {
  Json out;
  out["code"] = error.code;
  out["message"] = error.message;
  if (!error.data.is_null()) out["data"] = error.data;
  return out;
}

// The id is null even where the request's own id has been read, as with an unknown session, so a
// client has to match this reply by its HTTP exchange.
Response send_rpc_error(int status, int code, std::string message) {
  return send_json(
      status,
      {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", error_json({code, std::move(message)})}});
}

Response send_text(int status, std::string_view text) {
  Response res;
  res.status = status;
  res.set_content(std::string(text), "text/plain");
  return res;
}

Response send_status(int status) {
  Response res;
  res.status = status;
  return res;
}

// No content type and no challenge: the body alone says why.
Response send_unauthorized() {
  Response res;
  res.status = 401;
  res.body = std::string(kUnauthorizedBody);
  return res;
}

bool is_mcp_path(std::string_view target) {
  // Without a '?', find gives npos and substr keeps the whole target. "/mcp?x=1" and "/mcp/a"
  // match, "/mcpx" does not.
  const std::string_view path = target.substr(0, target.find('?'));
  return path == "/mcp" || path.starts_with("/mcp/");
}

// Sets either result or error, never both. A failed call is still a complete JSON-RPC answer,
// which post sends with status 200.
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

// Splits off the port, then compares the whole host, so "localhost.example" fails. "[::1]:8080"
// gives host "::1" and rest ":8080"; an unbracketed "::1" splits at its first colon, leaving ":1"
// as the port, and is refused.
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
  // Rest is empty when there is no port. Otherwise it must be a colon and one to five digits,
  // which refuses both "localhost:" and "[::1]x".
  if (!rest.empty()) {
    const auto digits = rest.substr(1);
    if (rest[0] != ':' || digits.empty() || digits.size() > 5 ||
        !std::ranges::all_of(digits, [](unsigned char c) { return std::isdigit(c); }))
      return false;
  }
  if (authority.starts_with('[')) return host == "::1";
  return ascii_iequals(host, "localhost") || host == "127.0.0.1";
}

bool loopback_origin(std::string_view origin) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (origin.size() > scheme.size() && ascii_iequals(origin.substr(0, scheme.size()), scheme))
      return loopback_authority(origin.substr(scheme.size()));
  }
  return false;
}

StreamableHttpService::StreamableHttpService(Guarded<config::AppConfig>& live,
                                             std::optional<std::vector<std::string>> allowed_tools,
                                             SessionLimits limits)
    : live_(live), allowed_tools_(std::move(allowed_tools)), limits_(limits) {}

Admission StreamableHttpService::admit(const Request& req) {
  if (!request_authorized(live_, req.header("Authorization")))
    return {.refusal = send_unauthorized(), .authorised = false};
  // From here the token has passed, so a 403 set below still reports authorised as true. A missing
  // Host is refused, while a missing Origin is accepted.
  Admission out{.refusal = std::nullopt, .authorised = true};
  auto host = req.header("Host");
  if (!host || !loopback_authority(*host))
    out.refusal = send_text(403, "Forbidden: Host header is not allowed");
  else if (auto origin = req.header("Origin"); origin && !loopback_origin(*origin))
    out.refusal = send_text(403, "Forbidden: Origin is not allowed");
  return out;
}

HttpRoutes StreamableHttpService::routes() {
  return {.admit = [this](const Request& req) { return admit(req); },
          .answer = [this](const Request& req) { return route(req); },
          .sweep = [this] { sweep(); },
          .sweep_every = limits_.sweep_every};
}

Response StreamableHttpService::route(const Request& req) {
  if (!is_mcp_path(req.target)) return send_text(404, "Not Found");
  if (req.method == "POST") return post(req);
  if (req.method == "DELETE") return end_session(req);
  if (req.method == "GET") return open_stream(req);
  return send_text(404, "Not Found");
}

std::size_t StreamableHttpService::session_count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void StreamableHttpService::sweep() {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  // Sessions that agents left without ending them go after a while.
  std::erase_if(sessions_, [&](const auto& entry) {
    // Only find_session and open_stream renew last_used; an open event stream by itself does not
    // keep a session from going idle. A session renewed while this call waited for the lock has a
    // time later than now, so the difference is negative and it stays.
    const bool idle = now - entry.second.last_used > limits_.idle_limit;
    if (idle && entry.second.events) entry.second.events->end();
    return idle;
  });
}

// Stores a new session and returns its key through id. When the table is full, the entry with the
// oldest last_used makes room: with a limit of 256, the 257th session replaces one and the size
// stays 256.
std::shared_ptr<McpSession> StreamableHttpService::open_session(std::string& id) {
  auto session = std::make_shared<McpSession>(McpHandler(live_, allowed_tools_));
  const auto now = std::chrono::steady_clock::now();
  std::shared_ptr<McpSession> dropped;  // ends after the lock is released
  std::lock_guard lock(mutex_);
  // The emptiness test matters for a limit of 0: min_element on an empty map returns end, which
  // must not be dereferenced. One session is then still kept.
  if (sessions_.size() >= limits_.max_sessions && !sessions_.empty()) {
    auto oldest = std::ranges::min_element(
        sessions_, {}, [](const auto& entry) { return entry.second.last_used; });
    dropped = std::move(oldest->second.session);
    if (oldest->second.events) oldest->second.events->end();
    sessions_.erase(oldest);
  }
  // An id already in use has to be drawn again, because emplace would leave the old entry in place
  // and the caller would get a session the table does not hold.
  do {
    id = work::new_uuid_v4();
  } while (sessions_.contains(id));
  sessions_.emplace(id, Entry{session, now, nullptr});
  return session;
}

// Looking a session up also counts as using it. The returned copy keeps the session alive for the
// request even if it is evicted, swept or deleted meanwhile; null means the id is unknown.
std::shared_ptr<McpSession> StreamableHttpService::find_session(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return nullptr;
  it->second.last_used = std::chrono::steady_clock::now();
  return it->second.session;
}

Response StreamableHttpService::post(const Request& req) {
  const std::string_view content_type = req.header("Content-Type").value_or("");
  // "application/json" is 16 characters long, so comparing that prefix lets parameters such as ";
  // charset=utf-8" follow. A missing header compares as empty text and gets 415.
  if (!ascii_iequals(content_type.substr(0, 16), "application/json"))
    return send_text(415, "Unsupported Media Type: Content-Type must be application/json");
  if (const auto accept = req.header("Accept")) {
    if (!icontains(*accept, "application/json") && !icontains(*accept, "*/*") &&
        !icontains(*accept, "application/*"))
      return send_text(406, "Not Acceptable: the client must accept application/json");
  }
  // Copies and ends of a parsed value recurse, so depth is counted on the text first.
  if (platform::json_nested_deeper_than(req.body, kMaxJsonNesting))
    return send_rpc_error(
        400, kInvalidRequest,
        fmt::format("Invalid Request: nested deeper than {} levels", kMaxJsonNesting));
  // Exceptions are off, so bad JSON comes back as a discarded value. The method and params
  // references below point into message, which must stay alive until dispatch returns.
  const Json message = Json::parse(req.body, nullptr, false);
  if (message.is_discarded()) return send_rpc_error(400, kParseError, "Parse error");
  // The object test comes first because value() throws on other types. It also refuses batches,
  // which are arrays.
  if (!message.is_object() || message.value("jsonrpc", Json()) != "2.0")
    return send_rpc_error(400, kInvalidRequest,
                          "Invalid Request: expected one JSON-RPC 2.0 message");
  const auto method_it = message.find("method");
  const auto id_it = message.find("id");
  // An id of 7 or "a" counts; null or 1.5 does not. A present but unusable id is refused below, so
  // past that check a false has_id means the message is a notification.
  const bool has_id = id_it != message.end() && (id_it->is_string() || id_it->is_number_integer());
  if (method_it == message.end()) {
    // An answer to a request of ours; the server sends none, so there is nothing to match.
    if (has_id && (message.contains("result") || message.contains("error")))
      return send_status(202);
    return send_rpc_error(400, kInvalidRequest, "Invalid Request: no method");
  }
  if (!method_it->is_string() || (id_it != message.end() && !has_id))
    return send_rpc_error(400, kInvalidRequest, "Invalid Request: malformed method or id");
  const std::string& method = method_it->get_ref<const std::string&>();
  const auto params_it = message.find("params");
  // Stands in as a null value when params is absent; it is a named local so that the reference
  // stays valid.
  const Json none;
  const Json& params = params_it == message.end() ? none : *params_it;

  std::shared_ptr<McpSession> session;
  std::string session_id;
  // A session header takes precedence, even for initialize or ping, and an unknown id fails
  // instead of opening a new session. Without the header, only requests with an id can go on.
  if (const auto asked = req.header(kSessionHeader)) {
    session_id = std::string(*asked);
    session = find_session(session_id);
    if (!session) return send_rpc_error(404, kSessionNotFound, "Session not found");
  } else if (has_id && method == "initialize") {
    session = open_session(session_id);
  } else if (has_id && method == "ping") {
    return send_json(200, answer(*id_it, Json::object()));
  } else if (has_id && params.is_object() && params.contains("_meta")) {
    // A request that carries its own metadata is answered on a session of its own that
    // keeps no client information, so the metadata check applies to it.
    McpSession once(McpHandler(live_, allowed_tools_));
    return send_json(200, answer(*id_it, dispatch_request(once, method, params)));
  } else {
    return send_rpc_error(400, kInvalidRequest,
                          "Bad Request: no Mcp-Session-Id; send initialize first");
  }

  // Notifications get here only with a session header, since the branches without one require an
  // id; session is therefore not null.
  if (!has_id) {
    dispatch_notification(*session, method, params);
    return send_status(202);
  }
  auto res = send_json(200, answer(*id_it, dispatch_request(*session, method, params)));
  // Without the header, only initialize reaches this point, so the new id is announced once,
  // whether or not the dispatch succeeded.
  if (!req.header(kSessionHeader))
    res.headers.emplace_back(std::string(kSessionHeader), session_id);
  return res;
}

Response StreamableHttpService::end_session(const Request& req) {
  const auto asked = req.header(kSessionHeader);
  if (!asked) return send_rpc_error(400, kInvalidRequest, "Bad Request: no Mcp-Session-Id");
  std::shared_ptr<McpSession> ended;  // ends after the lock is released
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(std::string(*asked));
    if (it == sessions_.end()) return send_rpc_error(404, kSessionNotFound, "Session not found");
    // Moving the session out leaves its release to the end of the function. A repeated DELETE
    // finds no entry and gets 404.
    ended = std::move(it->second.session);
    if (it->second.events) it->second.events->end();
    sessions_.erase(it);
  }
  return send_status(200);
}

Response StreamableHttpService::open_stream(const Request& req) {
  if (const auto accept = req.header("Accept")) {
    if (!icontains(*accept, "text/event-stream") && !icontains(*accept, "*/*") &&
        !icontains(*accept, "text/*"))
      return send_text(406, "Not Acceptable: the client must accept text/event-stream");
  }
  const auto asked = req.header(kSessionHeader);
  if (!asked) return send_rpc_error(400, kInvalidRequest, "Bad Request: no Mcp-Session-Id");
  // The lock spans both the check for an open stream and its replacement, so two simultaneous GETs
  // cannot both open one.
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(std::string(*asked));
  if (it == sessions_.end()) return send_rpc_error(404, kSessionNotFound, "Session not found");
  auto& entry = it->second;
  // A stream that has already ended does not block a reconnect; its pointer is simply replaced.
  if (entry.events && !entry.events->ended())
    return send_text(409, "Conflict: this session's event stream is open already");
  entry.last_used = std::chrono::steady_clock::now();
  entry.events = std::make_shared<EventStream>(fmt::format("retry: {}\n\n", kEventRetry.count()),
                                               limits_.keep_alive_every);
  Response res;
  res.headers.emplace_back("Content-Type", "text/event-stream");
  res.headers.emplace_back("Cache-Control", "no-cache");
  // The response and the table entry share one stream object, which is how ending the session
  // reaches a connection still being served.
  res.stream = entry.events;
  return res;
}

}  // namespace glimmerfold::infra::mcp
