// The agent tool server over real loopback HTTP: the token rules, sizes, Host and Origin, the
// transport's session rules, the protocol version rules, every method of the table, and what
// hostile clients send (deep JSON, floods of header lines, framed bodies past the limit, slow
// and idle connections, sessions past the cap).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>

#include "infra/json/record_value.hpp"
#include "infra/mcp/dispatch.hpp"
#include "infra/mcp/server.hpp"
#include "infra/mcp/transport.hpp"
#include "log.hpp"
#include "log_queue.hpp"
#include "support/log_capture.hpp"
#include "support/mcp_server.hpp"
#include "support/poisoned.hpp"

namespace glimmerfold::infra::mcp {
namespace {

using testing::enabled_mcp;
using ::testing::HasSubstr;
using testing::HttpAnswer;
using testing::McpApp;
using ::testing::Not;
using testing::post_bytes;
using testing::raw_exchange;
using testing::RpcClient;
using ::testing::StartsWith;
using J = nlohmann::ordered_json;

constexpr std::string_view kToken = "s3cret-token";
const std::string kPingBody = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

// A running server on a free port with the token kToken.
struct Running : McpApp {
  // The failure is recorded with EXPECT because the ASSERT macros return from the function they
  // stand in, which a constructor does not allow.
  explicit Running(config::McpConfig settings) : McpApp(std::move(settings)) {
    auto started = reconcile_mcp_server(mcp());
    EXPECT_TRUE(started) << started.error();
  }
  Running() : Running(enabled_mcp(testing::free_port(), std::string(kToken))) {}
  // The port comes from the handle of the running server. stored() is null after a failed start or
  // once the server is disabled, so call this only while the server runs.
  std::uint16_t port() { return stored()->port; }
  RpcClient client() { return RpcClient{port(), token(), "", 1}; }
  // A request with exactly these header lines before the body.
  HttpAnswer post_with(std::string_view headers, std::string_view body = kPingBody) {
    // Host and Authorization are left to the caller, so a test can omit, repeat or misspell them.
    // Type, length and close are added here, which keeps the body readable and lets the exchange
    // end.
    std::string bytes =
        "POST /mcp HTTP/1.1\r\n" + std::string(headers) +
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + std::string(body);
    return raw_exchange(port(), bytes);
  }
  // The port in this line is the server's own, so tests of the token or of sizes are not stopped
  // by the Host check.
  std::string host() { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }
};

// The comparison is exact for the scheme, the single space and the token. Only the header's name
// may differ in letter case, as HTTP header names ignore it.
TEST(McpHttpAuth, OnlyTheExactBearerTokenPasses) {
  Running s;
  const std::string t(kToken);
  std::string upper = t;
  // std::toupper is undefined for negative values other than EOF, hence the cast to unsigned char
  // first.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Same length as the real token and different just in the last character, so neither a length
  // check nor a prefix comparison would be enough to refuse it.
  std::string one_off = t;
  one_off.back() = 'x';
  struct Case {
    std::string name;
    std::string headers;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"exact", "Authorization: Bearer " + t + "\r\n", true},
      {"header name in other letter case", "authorization: Bearer " + t + "\r\n", true},
      {"missing", "", false},
      {"scheme in lower case", "Authorization: bearer " + t + "\r\n", false},
      {"scheme in upper case", "Authorization: BEARER " + t + "\r\n", false},
      {"two spaces after the scheme", "Authorization: Bearer  " + t + "\r\n", false},
      {"a tab after the scheme", "Authorization: Bearer\t" + t + "\r\n", false},
      {"no scheme", "Authorization: " + t + "\r\n", false},
      {"scheme alone", "Authorization: Bearer\r\n", false},
      {"token in other letter case", "Authorization: Bearer " + upper + "\r\n", false},
      {"token cut short", "Authorization: Bearer " + t.substr(0, t.size() - 1) + "\r\n", false},
      {"token one longer", "Authorization: Bearer " + t + "x\r\n", false},
      {"one character off", "Authorization: Bearer " + one_off + "\r\n", false},
      {"a byte above 126", "Authorization: Bearer " + t + "\xc3\xa9\r\n", false},
      {"another scheme", "Authorization: Basic " + t + "\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = s.post_with(s.host() + c.headers);
    if (c.passes) {
      EXPECT_EQ(answer.status, 200);
      EXPECT_EQ(J::parse(answer.body, nullptr, false)["result"], J::object());
    } else {
      EXPECT_EQ(answer.status, 401);
      EXPECT_EQ(answer.body, "unauthorized");
      // The refusal carries no challenge header; a client gets the status and the plain word and
      // nothing else.
      EXPECT_EQ(answer.header("WWW-Authenticate"), std::nullopt);
    }
  }
}

TEST(McpHttpAuth, RefusesBeforeTheBodyIsRead) {
  Running s;
  // The head promises a body that never comes: only a check that does not read it answers.
  const std::string head = "POST /mcp HTTP/1.1\r\n" + s.host() +
                           "Authorization: Bearer nope\r\nContent-Type: application/json\r\n"
                           "Content-Length: 100000\r\n\r\n{";
  // The three seconds bound a server that would wait for the promised 100000 bytes: it would run
  // out the time and fail the status check.
  auto answer = raw_exchange(s.port(), head, std::chrono::seconds(3));
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(answer.body, "unauthorized");

  // A client that waits for "100 Continue" is refused without being asked for the body.
  const std::string expecting = "POST /mcp HTTP/1.1\r\n" + s.host() +
                                "Authorization: Bearer nope\r\nContent-Type: application/json\r\n"
                                "Expect: 100-continue\r\nContent-Length: 100000\r\n\r\n";
  EXPECT_EQ(raw_exchange(s.port(), expecting, std::chrono::seconds(3)).status, 401);
}

// Without a token, unknown paths and methods answer 401 just like /mcp, so the answers do not show
// which paths exist. The 404 appears once the token is right.
TEST(McpHttpAuth, EveryPathAndMethodIsChecked) {
  Running s;
  const std::string good = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  for (std::string method : {"GET", "DELETE", "PUT"}) {
    for (std::string path : {"/mcp", "/other", "/"}) {
      SCOPED_TRACE(method + " " + path);
      auto refused = raw_exchange(
          s.port(), method + " " + path + " HTTP/1.1\r\n" + s.host() + "Connection: close\r\n\r\n");
      EXPECT_EQ(refused.status, 401);
    }
  }
  auto other = raw_exchange(
      s.port(), "GET /other HTTP/1.1\r\n" + s.host() + good + "Connection: close\r\n\r\n");
  EXPECT_EQ(other.status, 404);
  // The first nine characters are "POST /mcp". Replacing them moves the request to a path below
  // the endpoint, which is served like the endpoint itself.
  auto below =
      raw_exchange(s.port(), post_bytes(s.port(), kToken, kPingBody).replace(0, 9, "POST /mcp/x"));
  EXPECT_EQ(below.status, 200);
}

// Nothing reconciles or restarts the server between the rotation and the two requests, so the
// running server has to check against the current token and not one remembered from its start.
TEST(McpHttpAuth, ARotatedTokenReplacesTheOldOneAtTheNextRequest) {
  Running s;
  const auto old_token = s.token();
  auto fresh = mcp_rotate_token(s.mcp());
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(raw_exchange(s.port(), post_bytes(s.port(), old_token, kPingBody)).status, 401);
  EXPECT_EQ(raw_exchange(s.port(), post_bytes(s.port(), *fresh, kPingBody)).status, 200);
}

TEST(McpHttpTransport, RefusesHostsAndOriginsThatAreNotLoopback) {
  Running s;
  const std::string auth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  const std::string p = std::to_string(s.port());
  struct Case {
    std::string headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"Host: 127.0.0.1:" + p + "\r\n", 200},
      {"Host: localhost:" + p + "\r\n", 200},
      {"Host: LocalHost\r\n", 200},
      {"Host: [::1]:" + p + "\r\n", 200},
      {"Host: evil.example:" + p + "\r\n", 403},
      {"Host: localhost.evil.example\r\n", 403},
      {"Host: 127.0.0.2\r\n", 403},
      {"Host: localhost:" + p + "x\r\n", 403},
      {"", 403},
      {"Host: localhost\r\nOrigin: http://localhost:5173\r\n", 200},
      {"Host: localhost\r\nOrigin: https://127.0.0.1\r\n", 200},
      {"Host: localhost\r\nOrigin: http://[::1]:8080\r\n", 200},
      {"Host: localhost\r\nOrigin: http://evil.example\r\n", 403},
      {"Host: localhost\r\nOrigin: http://localhost.evil.example\r\n", 403},
      {"Host: localhost\r\nOrigin: null\r\n", 403},
      {"Host: localhost\r\nOrigin: file://\r\n", 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    // The token is right in all of these requests, so a 403 can come from Host or Origin alone.
    EXPECT_EQ(s.post_with(auth + c.headers).status, c.status);
  }
  // Without the token, the token check answers first.
  EXPECT_EQ(s.post_with("Host: evil.example\r\n").status, 401);
}

TEST(McpHttpTransport, LimitsTheBodyTo4MiB) {
  Running s;
  // A ping padded to exactly the limit is answered; one byte more is refused.
  const std::string start = R"({"jsonrpc":"2.0","id":1,"method":"ping","pad":")";
  const std::string end = R"("})";
  // The text around the pad takes 47 and 2 bytes, so the pad is kMaxBodyBytes - 49 characters
  // long; the assertion below guards that sum.
  std::string at_limit = start + std::string(kMaxBodyBytes - start.size() - end.size(), 'a') + end;
  ASSERT_EQ(at_limit.size(), kMaxBodyBytes);
  auto fits = raw_exchange(s.port(), post_bytes(s.port(), kToken, at_limit));
  EXPECT_EQ(fits.status, 200);
  // A trailing space leaves the JSON valid, so the extra byte can be refused for its size and for
  // nothing else.
  auto over = raw_exchange(s.port(), post_bytes(s.port(), kToken, at_limit + " "));
  EXPECT_EQ(over.status, 413);
}

TEST(McpHttpTransport, KeepsSessionsByHeaderAndEndsThemByDelete) {
  Running s;
  auto c = s.client();
  // Posts a body with the right token and optional extra header lines, outside the client's
  // session.
  const auto bad = [&](std::string body, std::string extra = "") {
    return raw_exchange(s.port(), post_bytes(s.port(), kToken, body, extra));
  };
  // Before a session: a ping is answered by the transport, other requests are refused.
  EXPECT_EQ(J::parse(bad(kPingBody).body)["result"], J::object());
  // A request without a session id is a bad request, while one with an unknown id gets 404. The
  // difference lets a client see that its session is gone and that it has to initialize again.
  EXPECT_EQ(bad(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})").status, 400);
  EXPECT_EQ(bad(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})",
                "Mcp-Session-Id: no-such-session\r\n")
                .status,
            404);
  // Three bodies the transport refuses before dispatch: text that is not JSON, a batch array, and
  // a wrong jsonrpc version.
  EXPECT_EQ(bad("{not json").status, 400);
  EXPECT_EQ(bad(R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])").status, 400);
  EXPECT_EQ(bad(R"({"jsonrpc":"1.0","id":1,"method":"ping"})").status, 400);
  std::string plain = post_bytes(s.port(), kToken, kPingBody);
  // The replaced header line is 30 characters long, so just the media type changes and the body
  // stays a valid ping.
  plain.replace(plain.find("Content-Type: application/json"), 30, "Content-Type: text/plain");
  auto wrong_type = raw_exchange(s.port(), plain);
  EXPECT_EQ(wrong_type.status, 415);

  auto info = c.initialize();
  ASSERT_FALSE(c.session.empty());
  EXPECT_EQ(info["serverInfo"]["name"], "glimmerfold-mcp");
  // A notification and an answer of the client are taken without a reply.
  auto notified = c.send({{"jsonrpc", "2.0"}, {"method", "notifications/progress"}});
  EXPECT_EQ(notified.status, 202);
  EXPECT_EQ(notified.body, "");
  EXPECT_EQ(c.send({{"jsonrpc", "2.0"}, {"id", 7}, {"result", J::object()}}).status, 202);

  const std::string session_line = "Mcp-Session-Id: " + c.session + "\r\n";
  const std::string auth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  // Runs twice with the same session id: the first call ends the session with 200, and the second
  // finds none and gets 404.
  const auto del = [&] {
    return raw_exchange(s.port(), "DELETE /mcp HTTP/1.1\r\n" + s.host() + auth + session_line +
                                      "Connection: close\r\n\r\n");
  };
  EXPECT_EQ(del().status, 200);
  EXPECT_EQ(del().status, 404);
  // The client still sends the id of the deleted session, so the 404 shows that it was not quietly
  // opened again.
  EXPECT_EQ(c.send({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/list"}}).status, 404);
}

// Builds request params with just the _meta fields that the 2026-07-28 rules require: the version
// and a capabilities object, which may be empty.
J meta(std::string version) {
  return {{"_meta",
           {{std::string(kMetaVersion), version}, {std::string(kMetaCapabilities), J::object()}}}};
}

TEST(McpHttpDispatch, AnswersEveryMethodOfTheTable) {
  Running s;
  auto c = s.client();
  // The version matters here: under 2025-11-25 a ping is answered and results carry no resultType,
  // which the table below relies on.
  c.initialize("2025-11-25");
  const J empty = J::object();
  // A null result marks a method that must be refused. Its error message is the bare method name,
  // for known but unsupported methods as well as for an invented one.
  struct Case {
    std::string method;
    J result;  // null: expect the error below
    int code;
  };
  const std::vector<Case> cases = {
      {"ping", empty, 0},
      {"completion/complete", {{"completion", {{"values", J::array()}}}}, 0},
      {"prompts/list", {{"prompts", J::array()}}, 0},
      {"resources/list", {{"resources", J::array()}}, 0},
      {"resources/templates/list", {{"resourceTemplates", J::array()}}, 0},
      {"logging/setLevel", nullptr, kMethodNotFound},
      {"prompts/get", nullptr, kMethodNotFound},
      {"resources/read", nullptr, kMethodNotFound},
      {"subscriptions/listen", nullptr, kMethodNotFound},
      {"resources/subscribe", nullptr, kMethodNotFound},
      {"resources/unsubscribe", nullptr, kMethodNotFound},
      {"tasks/get", nullptr, kMethodNotFound},
      {"tasks/update", nullptr, kMethodNotFound},
      {"tasks/cancel", nullptr, kMethodNotFound},
      {"no/such-Method", nullptr, kMethodNotFound},
  };
  for (const auto& m : cases) {
    SCOPED_TRACE(m.method);
    auto answer = c.request(m.method, J::object());
    if (m.result.is_null()) {
      EXPECT_EQ(answer["error"], J({{"code", m.code}, {"message", m.method}}));
    } else {
      EXPECT_EQ(answer["result"], m.result);
    }
  }
  // This method needs its own metadata even inside a session, unlike the ones in the table.
  auto discover = c.request("server/discover", meta("2026-07-28"));
  // J is an ordered JSON type whose comparison takes the order of keys into account, so this
  // checks the order of the fields as well as their values.
  const J expected_discover = {
      {"resultType", "complete"},
      {"supportedVersions", {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}},
      {"capabilities", {{"tools", J::object()}}},
      {"instructions", std::string(kInstructions)},
      {"ttlMs", 0},
      {"cacheScope", "private"},
      {"_meta",
       {{"io.modelcontextprotocol/serverInfo",
         {{"name", "glimmerfold-mcp"}, {"version", GLIMMERFOLD_VERSION}}}}}};
  EXPECT_EQ(discover["result"], expected_discover);
}

// A supported version is echoed back. Anything else, a later date as well as junk, falls back to
// 2025-11-25 and not to the newest supported version. Each round initializes again with the same
// client.
TEST(McpHttpDispatch, InitializeNegotiatesTheVersionAndAnnouncesTheServer) {
  Running s;
  auto c = s.client();
  for (const auto& [asked, given] :
       std::vector<std::pair<std::string, std::string>>{{"2024-11-05", "2024-11-05"},
                                                        {"2025-06-18", "2025-06-18"},
                                                        {"2026-07-28", "2026-07-28"},
                                                        {"2030-01-01", "2025-11-25"},
                                                        {"junk", "2025-11-25"}}) {
    SCOPED_TRACE(asked);
    auto info = c.initialize(asked);
    const J expected = {{"protocolVersion", given},
                        {"capabilities", {{"tools", J::object()}}},
                        {"serverInfo", {{"name", "glimmerfold-mcp"}, {"version", "2.0.3"}}},
                        {"instructions", std::string(kInstructions)}};
    EXPECT_EQ(info, expected);
  }
}

// Two things can choose the rules for a request: the version in its own metadata, and otherwise
// the one asked for when the session was initialized. The checks start with a 2025-11-25 session,
// so a 2026 answer there must stem from the metadata.
TEST(McpHttpDispatch, FollowsTheProtocolVersionRules) {
  Running s;
  auto c = s.client();
  c.initialize("2025-11-25");
  // A version outside the five in the metadata.
  auto unsupported = c.request("tools/list", meta("2030-01-01"));
  EXPECT_EQ(unsupported["error"],
            J({{"code", kUnsupportedVersion},
               {"message", "Unsupported protocol version"},
               {"data",
                {{"requested", "2030-01-01"},
                 {"supported",
                  {"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25", "2026-07-28"}}}}}));
  // server/discover always needs the metadata; the names come in this order.
  const std::string malformed = "request _meta is missing or has malformed required fields: ";
  EXPECT_EQ(c.request("server/discover")["error"],
            J({{"code", kInvalidParams},
               {"message",
                malformed + std::string(kMetaVersion) + ", " + std::string(kMetaCapabilities)}}));
  // The version is fine and the capabilities are a string instead of an object, so just the second
  // name appears in the message.
  EXPECT_EQ(c.request("server/discover",
                      {{"_meta",
                        {{std::string(kMetaVersion), "2026-07-28"},
                         {std::string(kMetaCapabilities), "no object"}}}})["error"]["message"],
            malformed + std::string(kMetaCapabilities));
  // A request that names 2026-07-28 needs the capabilities too.
  EXPECT_EQ(c.request("tools/list",
                      {{"_meta", {{std::string(kMetaVersion), "2026-07-28"}}}})["error"]["code"],
            kInvalidParams);
  // Earlier revision: ping answers, no resultType; the 2026 revision refuses ping.
  EXPECT_EQ(c.request("ping")["result"], J::object());
  // The session stays on the earlier revision. The same ping is refused because this one request
  // names the 2026 revision, and the next request without metadata follows the earlier rules
  // again.
  EXPECT_EQ(c.request("ping", meta("2026-07-28"))["error"],
            J({{"code", kMethodNotFound}, {"message", "ping"}}));
  EXPECT_FALSE(c.request("tools/list")["result"].contains("resultType"));
  auto shaped = c.request("tools/list", meta("2026-07-28"))["result"];
  EXPECT_EQ(shaped["resultType"], "complete");
  // The tool list is marked public, whereas the answer to server/discover is marked private.
  EXPECT_EQ(shaped["cacheScope"], "public");

  // The version asked for at initialize decides for requests without metadata.
  struct Session {
    std::string asked;
    bool revision_2026;
  };
  // The asked version counts here, not the negotiated one. A client that asks for 2030-01-01 is
  // told 2025-11-25 by initialize, yet its later requests are handled by the 2026 rules: ping is
  // refused and results carry resultType.
  for (const auto& [asked, revision_2026] : std::vector<Session>{{"2025-06-18", false},
                                                                 {"2025-11-25", false},
                                                                 {"2026-07-28", true},
                                                                 {"2030-01-01", true}}) {
    SCOPED_TRACE(asked);
    c.initialize(asked);
    auto ping = c.request("ping");
    if (revision_2026)
      EXPECT_EQ(ping["error"]["code"], kMethodNotFound);
    else
      EXPECT_EQ(ping["result"], J::object());
    // The cursor is a made-up value: the list ignores it and offers no next page.
    auto list = c.request("tools/list", J{{"cursor", "abc"}})["result"];
    EXPECT_EQ(list.contains("resultType"), revision_2026);
    EXPECT_EQ(list.contains("cacheScope"), revision_2026);
    EXPECT_FALSE(list.contains("nextCursor"));
    EXPECT_EQ(c.request("prompts/list")["result"].contains("resultType"), revision_2026);
    auto call = c.request("tools/call", {{"name", "ping"}, {"arguments", {{"text", "x"}}}});
    EXPECT_EQ(call["result"].contains("resultType"), revision_2026);
  }
  // Without a session, a request with its own metadata is answered; one without is refused.
  RpcClient stateless{s.port(), s.token(), "", 50};
  // The metadata takes the place of a session here; the client was made with an empty session id
  // and has not initialized.
  EXPECT_EQ(stateless.request("tools/list", meta("2026-07-28"))["result"]["resultType"],
            "complete");
  // An empty _meta is enough to get past the session check but lacks the required fields, so the
  // refusal is a JSON-RPC error and not the bare 400 of a request that has neither.
  EXPECT_EQ(stateless.request("tools/list", {{"_meta", J::object()}})["error"]["code"],
            kInvalidParams);
}

TEST(McpHttpTools, ListsAndCallsTheToolsThatAreAllowed) {
  struct Case {
    std::string name;
    // No value means that both tools are allowed, while an empty list allows none. The two must
    // not be confused when settings are read or saved.
    std::optional<std::vector<std::string>> allowed;
    std::vector<std::string> listed;
  };
  const std::vector<Case> cases = {
      {"all", std::nullopt, {"get_settings", "ping"}},
      {"only ping", std::vector<std::string>{"ping"}, {"ping"}},
      {"none", std::vector<std::string>{}, {}},
      {"other letter case or unknown", std::vector<std::string>{"PING", "Get_Settings", "x"}, {}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto settings = enabled_mcp(testing::free_port(), std::string(kToken));
    settings.allowed_tools = tc.allowed;
    // A fresh server per case, because the allowed tools are part of the settings it is started
    // with here.
    Running s(settings);
    auto c = s.client();
    c.initialize();
    auto tools = c.request("tools/list")["result"]["tools"];
    std::vector<std::string> names;
    for (const auto& t : tools) names.push_back(t["name"]);
    EXPECT_EQ(names, tc.listed);
    for (std::string tool : {"ping", "get_settings", "Ping", "nope"}) {
      // The expectation is taken from the listed names, so the list and the calls must agree: a
      // tool that is not listed cannot be called either.
      const bool listed = std::ranges::find(tc.listed, tool) != tc.listed.end();
      auto answer = c.request("tools/call", {{"name", tool}, {"arguments", {{"text", "hi"}}}});
      if (listed)
        EXPECT_EQ(answer["result"]["isError"], false) << tool;
      else
        EXPECT_EQ(answer["error"], J({{"code", kInvalidParams}, {"message", "tool not found"}}))
            << tool;
    }
  }
}

// Clients see these texts and schemas word for word, so a change to a tool's description or
// parameters has to be made here too. get_settings comes before ping, and the order of keys counts
// in the comparison.
TEST(McpHttpTools, DefinitionsAreExact) {
  Running s;
  auto c = s.client();
  c.initialize();
  const J expected = J::parse(R"([
    {"name": "get_settings",
     "description": "返回当前应用设置快照（ui_theme 与 mcp 配置，token 不泄露）",
     "inputSchema": {"type": "object", "properties": {}}},
    {"name": "ping", "description": "连通性测试：原样返回传入文本",
     "inputSchema": {"$schema": "https://json-schema.org/draft/2020-12/schema",
                     "title": "PingParams", "type": "object",
                     "properties": {"text": {"type": "string", "description": "要回显的文本"}},
                     "required": ["text"]}}])");
  EXPECT_EQ(c.request("tools/list")["result"]["tools"], expected);
}

TEST(McpHttpTools, PingEchoesOrFlagsArgumentsItCannotRead) {
  Running s;
  auto c = s.client();
  c.initialize();
  auto text_of = [](const J& result) { return result["content"][0]["text"].get<std::string>(); };
  for (std::string text : {"hello", "", "文本 ✓ ünï"}) {
    // The argument "extra" is unknown to the tool and is ignored. The text must come back
    // unchanged even when it is empty or not ASCII.
    auto result = c.request(
        "tools/call", {{"name", "ping"}, {"arguments", {{"text", text}, {"extra", 1}}}})["result"];
    EXPECT_EQ(result, J({{"content", {{{"type", "text"}, {"text", text}}}}, {"isError", false}}));
  }
  // Arguments missing altogether, an empty object, and a number where text is expected. In all
  // three the call itself succeeds as JSON-RPC, and the failure is flagged inside the tool's
  // result, where the calling agent can read it.
  for (J params : {J{{"name", "ping"}}, J{{"name", "ping"}, {"arguments", J::object()}},
                   J{{"name", "ping"}, {"arguments", {{"text", 5}}}}}) {
    SCOPED_TRACE(params.dump());
    auto result = c.request("tools/call", params)["result"];
    EXPECT_EQ(result["isError"], true);
    EXPECT_THAT(text_of(result), StartsWith("failed to deserialize parameters: "));
    EXPECT_THAT(text_of(result), HasSubstr("text"));
    EXPECT_FALSE(result.contains("structuredContent"));
  }
}

TEST(McpHttpTools, GetSettingsShowsASnapshotWithoutTheToken) {
  auto settings = enabled_mcp(testing::free_port(), std::string(kToken));
  settings.allowed_tools = std::vector<std::string>{"get_settings", "ping"};
  Running s(settings);
  (void)s.state->app_config.with([](config::AppConfig& c) { c.ui_theme.theme = "serene"; });
  auto c = s.client();
  c.initialize();
  auto result = c.request("tools/call", {{"name", "get_settings"}})["result"];
  // Doubled braces are fmt's escape for single ones. The tool returns its JSON as indented text,
  // so spacing and key order are part of the comparison.
  const std::string expected = fmt::format(R"({{
  "mcp": {{
    "allowed_tools": [
      "get_settings",
      "ping"
    ],
    "enabled": true,
    "port": {},
    "token_set": true
  }},
  "ui_theme": {{
    "theme": "serene"
  }}
}})",
                                           s.port());
  EXPECT_EQ(result, J({{"content", {{{"type", "text"}, {"text", expected}}}}, {"isError", false}}));
  // The snapshot reports token_set as a boolean; this search covers the entire result in case the
  // token turns up elsewhere in it.
  EXPECT_THAT(result.dump(), ::testing::Not(HasSubstr(std::string(kToken))));
  // Poisoned settings: an error-flagged tool result, not a protocol error. (Requests would
  // then be refused by the token check, so the tool is called directly.)
  testing::poison(s.state->app_config);
  // The poisoned lock is reported through is_error and a fixed text.
  auto poisoned = get_settings(s.state->app_config);
  EXPECT_TRUE(poisoned.is_error);
  EXPECT_EQ(poisoned.text, kPoisonedLock);
}

// A failed start leaves no handle behind but keeps the settings enabled. That is why calling
// reconcile_mcp_server again, with nothing edited, is enough to start the server once the port is
// free.
TEST(McpServerLifecycle, APortInUseFailsTheStartAndTheNextReconciliationRetries) {
  testing::PortHolder taken(true);
  testing::LogCapture capture;
  McpApp s(enabled_mcp(taken.port()));
  const std::string bind_error =
      fmt::format("mcp bind 127.0.0.1:{} failed: Address already in use", taken.port());
  auto first = reconcile_mcp_server(s.mcp());
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), bind_error);
  EXPECT_EQ(s.stored(), nullptr);
  // The status says why by a code the interface translates, with the system's words beside it.
  auto status = mcp_status(s.mcp());
  ASSERT_TRUE(status);
  EXPECT_EQ(json::to_json_value(*status),
            (nlohmann::ordered_json{{"enabled", true},
                                    {"port", taken.port()},
                                    {"running", false},
                                    {"tokenSet", true},
                                    {"error", "MCP_PORT_IN_USE"},
                                    {"reason", "Address already in use"}}));
  // A busy port is logged as one warning with the same text as the returned error, and not at
  // error level.
  EXPECT_EQ(capture.messages(kLogTarget, spdlog::level::warn),
            std::vector<std::string>{bind_error});
  EXPECT_TRUE(capture.messages(kLogTarget, spdlog::level::err).empty());
  // Each reconciliation tries again while the port stays held.
  ASSERT_FALSE(reconcile_mcp_server(s.mcp()));
  // The repeated attempt logs a second warning, which proves that it tried to bind again instead
  // of returning an earlier failure.
  EXPECT_EQ(capture.messages(kLogTarget, spdlog::level::warn).size(), 2u);

  // Releasing the port is the one change between the failed attempts and the successful one.
  taken.close();
  auto second = reconcile_mcp_server(s.mcp());
  ASSERT_TRUE(second) << second.error();
  status = mcp_status(s.mcp());
  EXPECT_TRUE(status->running);
  // The error and reason fields are left out of the JSON when the server runs, not written as
  // null, and the order of the fields is fixed.
  EXPECT_EQ(
      json::to_json_value(*status).dump(),
      fmt::format(R"({{"enabled":true,"port":{},"running":true,"tokenSet":true}})", taken.port()));
  RpcClient c{taken.port(), s.token(), "", 1};
  EXPECT_EQ(c.initialize()["serverInfo"]["name"], "glimmerfold-mcp");
}

TEST(McpServerLifecycle, DisablingStopsAndAPortChangeMovesTheServer) {
  testing::LogCapture capture;
  const auto first_port = testing::free_port();
  McpApp s(enabled_mcp(first_port));
  ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
  // The handle is kept because stored() refers to the second server after the move, and the first
  // one's end can be seen through its stopped future alone.
  auto first = s.stored();
  // An open session does not keep the old server from stopping.
  RpcClient c{first_port, s.token(), "", 1};
  c.initialize();

  // The second port is picked while the first server still holds its own, so the two differ.
  const auto second_port = testing::free_port();
  s.edit([&](config::McpConfig& m) { m.port = second_port; });
  ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
  // Reconciling may return before the old server has finished, so the test waits here before it
  // checks the old port.
  ASSERT_EQ(first->stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  // Status 0 is how raw_exchange reports that no answer came.
  EXPECT_EQ(raw_exchange(first_port, post_bytes(first_port, kToken, kPingBody)).status, 0);
  EXPECT_EQ(raw_exchange(second_port, post_bytes(second_port, kToken, kPingBody)).status, 200);

  auto second = s.stored();
  s.edit([](config::McpConfig& m) { m.enabled = false; });
  ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
  EXPECT_EQ(s.stored(), nullptr);
  ASSERT_EQ(second->stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(raw_exchange(second_port, post_bytes(second_port, kToken, kPingBody)).status, 0);

  // The lines are searched for one by one and not compared as a sequence, because the old server's
  // last message comes from its own shutdown and may fall before or after those of the new one.
  const auto info = capture.messages(kLogTarget, spdlog::level::info);
  for (const auto& line : {fmt::format("mcp server listening on 127.0.0.1:{}/mcp", first_port),
                           fmt::format("mcp: stopping server (port {})", first_port),
                           fmt::format("mcp server listening on 127.0.0.1:{}/mcp", second_port),
                           fmt::format("mcp server stopped (127.0.0.1:{})", first_port),
                           fmt::format("mcp: stopping server (port {})", second_port),
                           fmt::format("mcp server stopped (127.0.0.1:{})", second_port)})
    EXPECT_THAT(info, ::testing::Contains(line));

  // Enabling again on the same port starts a new server straight away.
  s.edit([](config::McpConfig& m) { m.enabled = true; });
  ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
  EXPECT_EQ(raw_exchange(second_port, post_bytes(second_port, kToken, kPingBody)).status, 200);
}

// The rapid start, stop and start is repeated 20 times because an ordering problem between a
// starting and a stopping server would show in some rounds only.
TEST(McpServerLifecycle, AStopRightAfterTheStartEndsTheServerAndFreesItsPortAtOnce) {
  McpApp s(enabled_mcp(testing::free_port()));
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
    // Taken before the stop, since stored() is null afterwards and then refers to the next server.
    auto handle = s.stored();
    s.edit([](config::McpConfig& m) { m.enabled = false; });
    ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
    // Saved again at once: the new server binds the same port without waiting for the old one.
    s.edit([](config::McpConfig& m) { m.enabled = true; });
    auto again = reconcile_mcp_server(s.mcp());
    ASSERT_TRUE(again) << again.error();
    // The new server already runs on this port while the old one may still be finishing, and the
    // old one must come to its end regardless.
    ASSERT_EQ(handle->stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // Stops the second server and leaves the settings enabled without reconciling, so the next
    // round begins with a start just as the first one did.
    s.edit([](config::McpConfig& m) { m.enabled = false; });
    ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
    s.edit([](config::McpConfig& m) { m.enabled = true; });
  }
}

// A client connection kept open between requests, as HTTP/1.1 clients keep theirs.
class KeptConnection {
 public:
  // A failed connect is remembered instead of reported: send then returns false, exchange returns
  // 0, and the test decides what that means.
  explicit KeptConnection(std::uint16_t port, bool ipv6 = false)
      : fd_(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0)) {
    if (ipv6) {
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_addr = in6addr_loopback;
      addr.sin6_port = htons(port);
      connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
      return;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~KeptConnection() { ::close(fd_); }
  // The destructor closes the descriptor, so a copy would close it twice and might hit an
  // unrelated connection that has reused the number.
  KeptConnection(const KeptConnection&) = delete;
  KeptConnection& operator=(const KeptConnection&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a connection the server has closed into an error return;
  // otherwise SIGPIPE would end the test program. A partly sent buffer counts as failure, and
  // sending nothing on an open connection succeeds because 0 equals 0.
  bool send(std::string_view bytes) {
    return connected_ && ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                             static_cast<ssize_t>(bytes.size());
  }
  // Sends one request and reads its whole answer; the connection stays open.
  int exchange(std::string_view bytes) {
    if (!send(bytes)) return 0;
    // The buffer belongs to this one call, and whatever arrives beyond the first answer is dropped
    // with it. Requests must therefore go one at a time, not pipelined.
    std::string data;
    for (;;) {
      const auto head_end = data.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // The header name is sought exactly as written, and 16 is its length with the colon and
        // space. If it is missing, the search returns npos, which is not below head_end, so the
        // body counts as empty.
        const auto at = data.find("Content-Length: ");
        const std::size_t length = at < head_end ? std::stoul(data.substr(at + 16)) : 0;
        if (data.size() >= head_end + 4 + length) return std::stoi(data.substr(9, 3));
      }
      // The ten seconds apply to each read, and running out of them gives status 0 like a closed
      // connection.
      if (!readable(std::chrono::seconds(10))) return 0;
      char buf[4096];
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return 0;
      data.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Reads until what has arrived holds `text` `times` times, or the server closes, or `limit`
  // passes; everything read so far.
  const std::string& read_until(std::string_view text, std::chrono::milliseconds limit,
                                std::size_t times = 1) {
    // One deadline covers the whole call, so a steady flow of other data does not extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Counts over everything received since the connection opened, without overlaps. A later call
    // that asks for 10 therefore includes what earlier calls have already read.
    const auto count = [&] {
      std::size_t n = 0;
      for (auto at = received_.find(text); at != std::string::npos;
           at = received_.find(text, at + text.size()))
        ++n;
      return n;
    };
    while (count() < times) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readable(left)) break;
      char buf[4096];
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      received_.append(buf, static_cast<std::size_t>(n));
    }
    // The reference points at the object's own buffer, so the next call may change what it shows.
    return received_;
  }
  // Whether the server has closed its end (waiting at most `limit`); what it sent before is
  // read and dropped.
  bool closed_by_server(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A negative timeout would make poll wait for ever, so an expired deadline is raised to 0,
      // which still checks once without waiting.
      if (!readable(std::max(left, std::chrono::milliseconds(0)))) return false;
      char buf[4096];
      // An error counts as closed too, since a connection that was reset is gone for the client.
      if (::recv(fd_, buf, sizeof buf, 0) <= 0) return true;
    }
  }

 private:
  bool readable(std::chrono::milliseconds limit) {
    pollfd p{fd_, POLLIN, 0};
    // A hang-up or socket error also makes poll return 1; the recv that follows then tells it
    // apart from data.
    return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
  }
  int fd_;
  bool connected_ = false;
  std::string received_;
};

TEST(McpServerLifecycle, AStopDoesNotWaitForAnIdleKeptConnection) {
  McpApp s(enabled_mcp(testing::free_port()));
  ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
  auto handle = s.stored();
  KeptConnection client(handle->port);
  // Two requests on one connection: the server keeps it open between them.
  std::string request = post_bytes(handle->port, kToken, kPingBody);
  // "Connection: close" is 17 characters long. With the original line the server would close after
  // the first answer and there would be no idle connection to test.
  request.replace(request.find("Connection: close"), 17, "Connection: keep-alive");
  ASSERT_EQ(client.exchange(request), 200);
  // The second answer proves that the connection was kept, so the one that lies idle below is
  // known to be open.
  ASSERT_EQ(client.exchange(request), 200);

  // The connection lies idle while the server is disabled.
  s.edit([](config::McpConfig& m) { m.enabled = false; });
  ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
  EXPECT_EQ(handle->stopped.wait_for(std::chrono::seconds(3)), std::future_status::ready)
      << "the stop waited for the idle connection";
  // The client has sent nothing more, so the close must come from the stopping server.
  EXPECT_TRUE(client.closed_by_server(std::chrono::seconds(3)));
}
// ---- Hostile clients ----

// The transport and HTTP server with limits of the test's choosing, on a free port, with the
// token kToken.
struct Limited {
  // Builds the service and HTTP server directly, without reconcile_mcp_server, because the limits
  // are passed to their constructors. app supplies the settings, but stored() knows nothing of
  // this server.
  explicit Limited(SessionLimits sessions, HttpLimits http = {})
      : app(enabled_mcp(testing::free_port(), std::string(kToken))),
        service(app.state->app_config, std::nullopt, sessions),
        server(service.routes(), http) {
    // Binding comes before the start so that the port is known when the constructor returns and
    // clients can connect at once.
    const int bound = server.bind_loopback_any_port();
    EXPECT_GT(bound, 0);
    port = static_cast<std::uint16_t>(bound);
    server.start();
  }
  RpcClient client() { return RpcClient{port, std::string(kToken), "", 1}; }
  // The order of these members matters: the service is built from the settings in app, and the
  // server from the service's routes. Destruction runs backwards, so the server goes first, while
  // what its routes rely on still exists.
  McpApp app;
  StreamableHttpService service;
  McpHttpServer server;
  std::uint16_t port = 0;
};

// For a depth of 3 this gives "[[[]]]".
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(McpHttpHostile, DeepNestingIsRefusedBeforeItIsWalked) {
  Running s;
  auto c = s.client();
  c.initialize();
  struct Case {
    std::string name;
    std::string params;
    bool refused;
  };
  // The limit counts the whole request, whose outer object is one level. Params nested
  // kMaxJsonNesting deep therefore reach one more than allowed, while kMaxJsonNesting - 1 just
  // fits. Brackets inside a string are text and add no depth.
  const std::vector<Case> cases = {
      {"20,000 arrays", nested_arrays(20000), true},
      {"20,000 objects",
       [] {
         // Opens 20000 objects, each under the key "a" of the one around it, puts a number in the
         // middle and closes them all again.
         std::string text;
         for (int i = 0; i < 20000; ++i) text += R"({"a":)";
         return text + "1" + std::string(20000, '}');
       }(),
       true},
      {"one past the limit", nested_arrays(kMaxJsonNesting), true},  // params sit one level down
      {"at the limit", nested_arrays(kMaxJsonNesting - 1), false},
      {"brackets inside a string",
       R"({"name":"ping","arguments":{"text":")" + std::string(5000, '[') + R"("}})", false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const std::string body =
        R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":)" + tc.params + "}";
    auto answer = raw_exchange(
        s.port(), post_bytes(s.port(), kToken, body, "Mcp-Session-Id: " + c.session + "\r\n"));
    auto reply = J::parse(answer.body, nullptr, false);
    if (tc.refused) {
      EXPECT_EQ(answer.status, 400);
      EXPECT_EQ(reply["error"]["code"], -32600);
      EXPECT_THAT(reply["error"]["message"].get<std::string>(), HasSubstr("nested deeper"));
    } else {
      EXPECT_EQ(answer.status, 200);
      // An array is no sensible set of params for a tool call, so an error is as good as a result
      // here; what matters is that the request got past the nesting check.
      EXPECT_TRUE(reply.contains("result") || reply.contains("error")) << answer.body;
    }
  }
  // The same session is used once more to show that the deep requests harmed neither it nor the
  // server.
  EXPECT_EQ(c.request("ping")["result"], J::object());
}

TEST(McpHttpHostile, HeadsAreBoundedBeforeTheTokenCheck) {
  Running s;
  const std::string auth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  std::string many_lines;
  // The loop includes kMaxHeaderLines itself, so these lines alone are one more than the limit
  // before Host and the others are added.
  for (std::size_t i = 0; i <= kMaxHeaderLines; ++i) many_lines += "X-Flood: a\r\n";
  std::string big_flood;
  // Each line is 111 bytes, so about 75,600 lines are needed to reach 8 MiB.
  while (big_flood.size() < 8 * 1024 * 1024)
    big_flood += "X-Flood: " + std::string(100, 'a') + "\r\n";
  struct Case {
    std::string name;
    std::string headers;
    std::vector<int> statuses;  // 0: the server closed the connection instead
  };
  // The refusals without a token are 431 and not 401, which shows that the head's size is checked
  // first. For the largest head a plain close is accepted too, since the server may give up while
  // the client is still sending and its answer may then be lost.
  const std::vector<Case> cases = {
      {"a few lines pass", s.host() + auth + "X-One: 1\r\nX-Two: 2\r\n", {200}},
      {"too many lines without a token", s.host() + many_lines, {431}},
      {"too many lines with the token", s.host() + auth + many_lines, {431}},
      {"one line too long",
       s.host() + "X-Long: " + std::string(kMaxHeaderBytes, 'a') + "\r\n",
       {431}},
      {"a long target", "", {431}},
      {"8 MiB of lines", s.host() + big_flood, {431, 0}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    HttpAnswer answer;
    // This case is picked out by its name because post_with has a fixed request line, and the long
    // part belongs in exactly that line.
    if (tc.name == "a long target")
      answer = raw_exchange(s.port(), "GET /mcp?" + std::string(kMaxHeaderBytes, 'q') +
                                          " HTTP/1.1\r\n" + s.host() + auth + "\r\n");
    else
      answer = s.post_with(tc.headers);
    EXPECT_THAT(tc.statuses, ::testing::Contains(answer.status));
  }
  EXPECT_EQ(raw_exchange(s.port(), post_bytes(s.port(), kToken, kPingBody)).status, 200);
}

// A chunked body of `size` bytes (a ping padded with spaces) in chunks of `chunk` bytes.
std::string chunked_post(std::uint16_t port, std::string_view token, std::size_t size,
                         std::size_t chunk) {
  std::string body = kPingBody;
  // A size below the ping's own length leaves the ping whole. JSON permits spaces after the value,
  // so the padding changes the size of the body and not its meaning.
  body.resize(std::max(size, body.size()), ' ');
  std::string out = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nAuthorization: Bearer " + std::string(token) +
                    "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n"
                    "Connection: close\r\n\r\n";
  // The last chunk holds what is left: 100 bytes in chunks of 7 make 14 full chunks and one of 2.
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const auto piece = std::string_view(body).substr(at, chunk);
    out += fmt::format("{:x}\r\n", piece.size()) + std::string(piece) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST(McpHttpHostile, TheBodyLimitHoldsHoweverTheBodyIsFramed) {
  Running s;
  const std::string head = "POST /mcp HTTP/1.1\r\n" + s.host() + "Authorization: Bearer " +
                           std::string(kToken) +
                           "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  struct Case {
    std::string name;
    std::string bytes;
    int status;
  };
  // A chunked body does not announce its total, so the limit must be enforced while the chunks are
  // read: exactly kMaxBodyBytes pass, and one more is refused. The two cases with a huge announced
  // size send almost no body, so they must be refused on the announcement alone.
  const std::vector<Case> cases = {
      {"chunked, small", chunked_post(s.port(), kToken, 100, 7), 200},
      {"chunked, at the limit", chunked_post(s.port(), kToken, kMaxBodyBytes, 65536), 200},
      {"chunked, one byte over", chunked_post(s.port(), kToken, kMaxBodyBytes + 1, 65536), 413},
      {"a chunk size past any limit",
       head + "Transfer-Encoding: chunked\r\n\r\nffffffffffff\r\nabc", 413},
      {"a length past the limit", head + "Content-Length: 6291456\r\n\r\n{", 413},
      {"a malformed chunk", head + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", 400},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    EXPECT_EQ(raw_exchange(s.port(), tc.bytes).status, tc.status);
  }
  // Without the token the refusal comes first, whatever the body's size.
  std::string refused = chunked_post(s.port(), "nope", 100, 100);
  // Everything behind the head is replaced by a chunk size far past the limit. With the token this
  // would be a 413, so the 401 shows which check comes first.
  refused.replace(refused.find("\r\n\r\n") + 4, std::string::npos, "ffffffffffff\r\n{");
  EXPECT_EQ(raw_exchange(s.port(), refused).status, 401);
}

TEST(McpHttpHostile, SlowAndIdleClientsLeaveTheServerToOthers) {
  Running s;
  // The head stops in the middle of a header value, so the server cannot take it for a complete
  // request.
  const std::string partial = "POST /mcp HTTP/1.1\r\nX-a: ";
  // Many times more stalled connections than the server has threads.
  std::vector<std::unique_ptr<KeptConnection>> stalled;
  // The 80 connections alternate between sending nothing and sending the unfinished head, so both
  // ways of stalling are present at once.
  for (int i = 0; i < 80; ++i) {
    stalled.push_back(std::make_unique<KeptConnection>(s.port()));
    ASSERT_TRUE(stalled.back()->connected());
    ASSERT_TRUE(stalled.back()->send(i % 2 ? partial : ""));
  }
  auto c = s.client();
  // These calls are made while the 80 connections are still stalled; a server that gave each of
  // them a thread to wait in would have none left for this client.
  EXPECT_FALSE(c.initialize().is_null());
  EXPECT_EQ(c.request("tools/call",
                      {{"name", "ping"}, {"arguments", {{"text", "x"}}}})["result"]["isError"],
            false);

  // A client that trickles its head a byte at a time is closed, however long it keeps going.
  KeptConnection trickler(s.port());
  ASSERT_TRUE(trickler.send(partial));
  bool closed = false;
  // Each round sends one byte and then waits up to 100 ms for a close, so the 600 rounds last
  // about a minute. A limit that started afresh with each byte would never be reached, which is
  // why the time for a whole head must be bounded.
  for (int i = 0; i < 600 && !closed; ++i)
    closed = !trickler.send("a") || trickler.closed_by_server(std::chrono::milliseconds(100));
  EXPECT_TRUE(closed) << "a trickled head kept its connection for a minute";
  // The stalled ones go too, and the server still answers.
  for (auto& conn : stalled) {
    EXPECT_TRUE(conn->closed_by_server(std::chrono::seconds(60)));
  }
  EXPECT_EQ(c.request("ping")["result"], J::object());
}

// The search moves on by one character and so counts overlapping matches, unlike read_until; for
// ": keep-alive", which cannot overlap itself, both give the same number.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The request must contain "Connection: close"; without it find returns npos and replace throws.
std::string keep_alive(std::string request) {
  return request.replace(request.find("Connection: close"), 17, "Connection: keep-alive");
}

// The session's event stream requested on `port`.
std::string get_events(std::uint16_t port, const std::string& session) {
  return "GET /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nAuthorization: Bearer " + std::string(kToken) +
         "\r\nAccept: text/event-stream\r\nMcp-Session-Id: " + session + "\r\n\r\n";
}

// Places for connections without a valid token are limited separately here. When they run out,
// another unauthenticated connection has to give way, while one that has shown the token keeps its
// place even when idle.
TEST(McpHttpHostile, AFloodOfUnauthenticatedConnectionsNeverClosesAnAuthorisedOne) {
  HttpLimits few;
  // With room for 4, the 20 new connections of a single round exceed the limit five times over.
  few.max_unauthenticated = 4;
  SessionLimits quick;
  // Short keep-alives show quickly whether the event stream still lives.
  quick.keep_alive_every = std::chrono::milliseconds(20);
  Limited s(quick, few);
  auto c = s.client();
  c.initialize();
  // An authorised kept connection, idle between its calls, and an event stream.
  KeptConnection kept(s.port);
  const auto ping = keep_alive(post_bytes(s.port, kToken, kPingBody));
  // This first answered request is what makes the connection an authorised one before the flood
  // begins.
  ASSERT_EQ(kept.exchange(ping), 200);
  KeptConnection events(s.port);
  ASSERT_TRUE(events.send(get_events(s.port, c.session)));
  ASSERT_THAT(events.read_until(": keep-alive", std::chrono::seconds(30)),
              HasSubstr(": keep-alive"));

  // Each round floods the table many times over, with silent connections and with heads that
  // never end, and the kept connection is idle meanwhile.
  std::vector<std::unique_ptr<KeptConnection>> flood;
  // The connections of earlier rounds stay in the vector and are not closed by the client, so a
  // close can only come from the server.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 20; ++i) {
      flood.push_back(std::make_unique<KeptConnection>(s.port));
      ASSERT_TRUE(flood.back()->send(i % 2 ? "POST /mcp HTTP/1.1\r\n" : ""));
    }
    // The answer must arrive on the original connection, as KeptConnection does not reconnect.
    EXPECT_EQ(kept.exchange(ping), 200);
    // A newcomer with the token still gets in: it takes an unauthenticated one's place.
    EXPECT_EQ(raw_exchange(s.port, post_bytes(s.port, kToken, kPingBody)).status, 200);
  }
  EXPECT_TRUE(flood.front()->closed_by_server(std::chrono::seconds(60)));
  // The ten are counted from the opening of the stream, including what was read before the flood,
  // so the stream must still have been open to deliver the rest.
  EXPECT_GE(
      occurrences(events.read_until(": keep-alive", std::chrono::seconds(30), 10), ": keep-alive"),
      10u);
}

TEST(McpHttpHostile, SessionsAreCappedLeastRecentlyUsedFirst) {
  SessionLimits capped;
  capped.max_sessions = 3;
  Limited s(capped);
  std::vector<RpcClient> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(s.client());
    clients.back().initialize();
  }
  // The first is used again, so the second is the least recently used when a fourth opens.
  EXPECT_EQ(clients[0].request("ping")["result"], J::object());
  clients.push_back(s.client());
  clients.back().initialize();
  // The fourth session replaced one instead of being refused, so the count stays at the cap.
  EXPECT_EQ(s.service.session_count(), 3u);
  for (std::size_t i = 0; i < clients.size(); ++i) {
    SCOPED_TRACE(i);
    // A request with a dropped session id gets 404 and opens no new session, so going through the
    // clients in turn does not push out another one.
    auto answer = clients[i].send({{"jsonrpc", "2.0"}, {"id", 9}, {"method", "tools/list"}});
    EXPECT_EQ(answer.status, i == 1 ? 404 : 200);
  }
}

// The periodic sweep has to remove the sessions by itself: after the three are opened no further
// request arrives, and asking for session_count does not remove them.
TEST(McpHttpHostile, IdleSessionsExpireWithoutANewOne) {
  SessionLimits quick;
  quick.idle_limit = std::chrono::milliseconds(50);
  quick.sweep_every = std::chrono::milliseconds(20);
  Limited s(quick);
  for (int i = 0; i < 3; ++i) s.client().initialize();
  bool expired = false;
  // The assignment inside the condition ends the loop as soon as the count reaches 0. Polling for
  // up to a minute keeps a slow machine from failing the test, although 50 ms of idling would do.
  for (int i = 0; i < 600 && !(expired = s.service.session_count() == 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(expired);
}

// ---- Event streams ----

TEST(McpHttpEvents, AStreamOpensWithItsRetryKeepsAliveAndEndsWithItsSession) {
  struct Case {
    std::string name;
    // How the stream is brought to its end; the checks before and after it are the same for the
    // three cases.
    std::function<void(Limited&, const std::string& session)> end;
  };
  const std::vector<Case> cases = {
      {"DELETE of the session",
       [](Limited& s, const std::string& session) {
         EXPECT_EQ(raw_exchange(s.port,
                                "DELETE /mcp HTTP/1.1\r\nHost: localhost\r\n"
                                "Authorization: Bearer " +
                                    std::string(kToken) + "\r\nMcp-Session-Id: " + session +
                                    "\r\nConnection: close\r\n\r\n")
                       .status,
                   200);
       }},
      {"the session's expiry", [](Limited& s, const std::string&) { s.service.sweep(); }},
      {"the server's stop", [](Limited& s, const std::string&) { s.server.begin_stop(); }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    SessionLimits quick;
    quick.keep_alive_every = std::chrono::milliseconds(20);
    // Only the sweep that the case runs itself ends the session.
    quick.idle_limit = std::chrono::milliseconds(1);
    // A session is overdue after a millisecond, but the next periodic sweep is an hour away, so
    // the session lives until a case calls sweep itself.
    quick.sweep_every = std::chrono::hours(1);
    // Far shorter than the stream lives: it is exempt from both.
    HttpLimits short_deadlines;
    // Ten keep-alives 20 ms apart take about 200 ms, twice these limits. A stream that fell under
    // either of them would be cut before the tenth.
    short_deadlines.keep_alive_idle = std::chrono::milliseconds(100);
    short_deadlines.write_deadline = std::chrono::milliseconds(100);
    Limited s(quick, short_deadlines);
    auto c = s.client();
    c.initialize();
    KeptConnection events(s.port);
    ASSERT_TRUE(events.send(get_events(s.port, c.session)));
    // The text read here is the raw connection, with the chunk framing still in it. The first
    // chunk is "retry: 3000" and two line feeds, 13 bytes, so its size line is the hex digit d.
    const std::string opened = events.read_until(": keep-alive", std::chrono::seconds(30), 10);
    ASSERT_GE(occurrences(opened, ": keep-alive"), 10u) << opened;
    EXPECT_THAT(opened, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(opened, HasSubstr("Content-Type: text/event-stream\r\n"));
    EXPECT_THAT(opened, HasSubstr("Transfer-Encoding: chunked\r\n"));
    // The first chunk of the body announces the reconnection delay.
    EXPECT_THAT(opened, HasSubstr("\r\n\r\nd\r\nretry: 3000\n\n\r\n"));

    // One stream per session.
    EXPECT_EQ(raw_exchange(s.port, get_events(s.port, c.session)).status, 409);
    EXPECT_EQ(raw_exchange(s.port, get_events(s.port, "no-such-session")).status, 404);

    tc.end(s, c.session);
    // The empty last chunk marks a complete chunked body, so the client sees an orderly end and
    // not a broken connection.
    EXPECT_THAT(events.read_until("\r\n0\r\n\r\n", std::chrono::seconds(30)),
                HasSubstr("\r\n0\r\n\r\n"));
    EXPECT_TRUE(events.closed_by_server(std::chrono::seconds(30)));
  }
}

// ---- Both loopbacks ----

// A listening IPv6 socket on [::1] at a free port whose 127.0.0.1 is free too, or none when this
// machine has no IPv6 loopback.
std::optional<int> hold_ipv6_port() {
  // The system picks a port that is free for IPv6, but the same number may be taken on 127.0.0.1.
  // In that case another port is tried, up to 20 times. The caller owns the returned descriptor
  // and has to close it.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof(yes));
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    // The port in the address is 0, so a failed bind does not mean a taken port; trying again
    // would not help, and the function gives up at once.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      return std::nullopt;
    }
    // The system chose the port during bind, and getsockname writes it into the address.
    socklen_t length = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    // Is 127.0.0.1 free at that port?
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Copied without htons, since the value is already in network byte order.
    v4.sin_port = addr.sin6_port;
    const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&v4), sizeof(v4)) == 0;
    ::close(probe);
    if (free) return fd;
    ::close(fd);
  }
  return std::nullopt;
}

std::uint16_t port_of(int fd) {
  sockaddr_in6 addr{};
  socklen_t length = sizeof(addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.sin6_port);
}

TEST(McpServerLoopbacks, ServesBothLoopbacksAndSaysWhenAnotherProgramHoldsIpv6UntilItLetsGo) {
  // This first socket serves to find out whether IPv6 loopback exists and to pick a port free on
  // both addresses; it is closed again before the server starts.
  const auto held = hold_ipv6_port();
  if (!held) GTEST_SKIP() << "no IPv6 loopback here";
  const std::uint16_t held_port = port_of(*held);
  ::close(*held);
  // Opens a new connection for each call, so the result reflects which addresses are being
  // listened on at that moment.
  const auto ping_on = [](std::uint16_t port, bool ipv6) {
    KeptConnection conn(port, ipv6);
    return conn.exchange(post_bytes(port, kToken, kPingBody));
  };

  // Nothing else there: both addresses are the server's, served the same way.
  {
    // The capture begins before the server so that a warning logged during the start is not
    // missed.
    testing::LogCapture capture;
    Running s(enabled_mcp(held_port, std::string(kToken)));
    EXPECT_EQ(ping_on(held_port, false), 200);
    EXPECT_EQ(ping_on(held_port, true), 200);
    EXPECT_EQ(capture.messages(kLogTarget, spdlog::level::warn), std::vector<std::string>{});
  }

  // Another program listens on [::1] first: a warning, in the log and in the status, and
  // 127.0.0.1 is served all the same.
  const auto squatter = hold_ipv6_port();
  ASSERT_TRUE(squatter);
  const std::uint16_t port = port_of(*squatter);
  testing::LogCapture capture;
  {
    Running s(enabled_mcp(port, std::string(kToken)));
    EXPECT_EQ(ping_on(port, false), 200);
    EXPECT_EQ(capture.messages(kLogTarget, spdlog::level::warn),
              std::vector<std::string>{fmt::format(
                  "mcp bind [::1]:{} failed: Address already in use; serving 127.0.0.1:{} only",
                  port, port)});
    EXPECT_TRUE(capture.contains(kLogTarget, spdlog::level::info,
                                 fmt::format("mcp server listening on 127.0.0.1:{}/mcp", port)));
    const auto status_text = [&] { return json::to_json_value(*mcp_status(s.mcp())).dump(); };
    const auto held = fmt::format(
        R"({{"enabled":true,"port":{},"running":true,"tokenSet":true,"warning":"MCP_IPV6_HELD"}})",
        port);
    EXPECT_EQ(status_text(), held);
    // A save while it is still held tries again, keeps the server and says nothing new.
    const auto server = s.stored();
    ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
    // The same handle means that the running server was kept and not replaced, so its clients
    // would not notice the save.
    EXPECT_EQ(s.stored(), server);
    EXPECT_EQ(status_text(), held);
    // Still the one warning from the start, although the bind was tried again.
    EXPECT_EQ(capture.messages(kLogTarget, spdlog::level::warn).size(), 1u);

    // Let go: the next save takes [::1] for the running server.
    ::close(*squatter);
    ASSERT_TRUE(reconcile_mcp_server(s.mcp()));
    // Even when the second address is gained the handle stays the same: the listener is added to
    // the server that already runs.
    EXPECT_EQ(s.stored(), server);
    // The warning disappears from the status as soon as the bind succeeds.
    EXPECT_EQ(status_text(),
              fmt::format(R"({{"enabled":true,"port":{},"running":true,"tokenSet":true}})", port));
    EXPECT_EQ(ping_on(port, true), 200);
    EXPECT_EQ(ping_on(port, false), 200);
    EXPECT_TRUE(capture.contains(kLogTarget, spdlog::level::info,
                                 fmt::format("mcp server listening on [::1]:{}/mcp", port)));
  }
}

// ---- Stopping ----

TEST(McpHttpStop, AnAnswerBeingMadeIsDeliveredWhileTheStopReturnsAtOnce) {
  // The two promises put the test in charge of the timing: entered reports that the handler has
  // begun, and release lets it finish. Between them the answer is known to be still in the making.
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  HttpRoutes slow;
  slow.answer = [&](const HttpRequest&) {
    // set_value throws when called twice, so this handler can serve a single request.
    entered.set_value();
    released.wait();
    HttpResponse res;
    res.set_content("slow answer", "text/plain");
    return res;
  };
  McpHttpServer server(slow);
  const int bound = server.bind_loopback_any_port();
  ASSERT_GT(bound, 0);
  const auto port = static_cast<std::uint16_t>(bound);
  server.start();
  // Opened before the stop and left silent, so that the stop meets an idle connection as well as a
  // busy one.
  KeptConnection idle(port);
  ASSERT_TRUE(idle.connected());
  auto answer = std::async(std::launch::async, [&] {
    return raw_exchange(port, "POST /slow HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n",
                        std::chrono::seconds(60));
  });
  // Stopping before the handler has begun would test a different case, so the test waits for it
  // here.
  entered.get_future().wait();

  auto stopping = std::async(std::launch::async, [&] { server.begin_stop(); });
  // A stop that waited for the answer would block until the release further down, so it runs on
  // its own thread and is given 30 seconds. The check after it is an EXPECT because the test must
  // still reach the release: leaving early would wait for threads that cannot end.
  const bool returned = stopping.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "the stop waited for the answer";
  // The port is free again, and the idle connection has gone, while the answer is still made.
  McpHttpServer next(HttpRoutes{});
  // Binding the same port is proof enough that the old listener is gone; the second server is not
  // started.
  EXPECT_TRUE(next.bind_loopback(port));
  EXPECT_TRUE(idle.closed_by_server(std::chrono::seconds(30)));

  // The stop is under way by now, and the answer must nevertheless arrive whole.
  release.set_value();
  const auto got = answer.get();
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, "slow answer");
  // The request did not ask for a close; the stopping server announces it so that the client does
  // not send more on this connection.
  EXPECT_EQ(got.header("Connection"), "close");
  server.stop();
}

TEST(McpHttpStop, AFailingAcceptIsLoggedOnceWithItsReasonAndServingGoesOn) {
  testing::LogCapture capture;
  HttpRoutes hello;
  hello.answer = [](const HttpRequest&) {
    HttpResponse res;
    res.set_content("hello", "text/plain");
    return res;
  };
  McpHttpServer server(hello);
  const int bound = server.bind_loopback_any_port();
  ASSERT_GT(bound, 0);
  const auto port = static_cast<std::uint16_t>(bound);
  server.start();
  const std::string failed =
      fmt::format("mcp accept on 127.0.0.1:{} failed: Too many open files", port);
  // Collects the error records anew on each call, as the list grows while the server runs.
  const auto logged = [&] { return capture.messages(kLogTarget, spdlog::level::err); };

  // The client's socket first; then the process has no descriptor left for the server's side
  // of the connection.
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  // This socket has to exist before the descriptors run out, because the client could not create
  // one afterwards.
  ASSERT_GE(client, 0);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  // Lowering the soft limit to at most 1024 keeps the number of descriptors to use up small. A
  // limit that is already lower stays as it is.
  low.rlim_cur = std::min<rlim_t>(before.rlim_cur, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  ASSERT_GE(taken.front(), 0);
  // Duplicates one descriptor until the system refuses, which leaves no free number for accept.
  for (int fd; (fd = ::fcntl(taken.front(), F_DUPFD_CLOEXEC, 0)) >= 0;) taken.push_back(fd);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  // The kernel completes the connection through the listener's backlog, so connect succeeds
  // although the server cannot accept it yet.
  const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  bool seen = false;
  // Waits up to 30 seconds for the message, and not at all if the connect failed.
  for (int i = 0; connected && i < 600 && !seen; ++i) {
    const auto lines = logged();
    seen = std::ranges::find(lines, failed) != lines.end();
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The descriptors and the limit are given back before the results are asserted, since a failed
  // assertion leaves the test and would otherwise starve the tests that run after it.
  for (int fd : taken) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_TRUE(connected);
  ASSERT_TRUE(seen);

  // The listener tried again meanwhile and takes the connection once descriptors are back.
  const std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[4096];
  // The request asked for a close, so reading until the server ends the connection yields the
  // complete answer.
  for (ssize_t n; (n = ::recv(client, buf, sizeof buf, 0)) > 0;) answer.append(buf, n);
  ::close(client);
  EXPECT_THAT(answer, StartsWith("HTTP/1.1 200 OK"));
  // The accept was tried again for as long as the shortage lasted, yet the log holds the message
  // once.
  EXPECT_EQ(logged(), std::vector<std::string>{failed});
}

// A sink whose every record waits until it is released.
struct BlockingSink : spdlog::sinks::base_sink<std::mutex> {
  std::mutex gate_mutex;  // guards open; the logging thread waits on it
  std::condition_variable opened;
  bool open = false;
  // Atomic because the test reads it from another thread without taking gate_mutex.
  std::atomic<bool> entered{false};
  void sink_it_(const spdlog::details::log_msg&) override {
    entered = true;
    std::unique_lock lock(gate_mutex);
    // The predicate covers a release that comes before the wait, as well as spurious wake-ups.
    opened.wait(lock, [&] { return open; });
  }
  void flush_() override {}
  void release() {
    {
      // The flag is set under the mutex so that a waiter cannot check it, miss the change and then
      // sleep through the notification.
      std::lock_guard lock(gate_mutex);
      open = true;
    }
    opened.notify_all();
  }
};

TEST(McpHttpLog, ABlockedLogSinkHoldsNoRequest) {
  auto blocked = std::make_shared<BlockingSink>();
  // The sink joins the program's shared logging, so it affects other tests too until it is removed
  // at the end.
  log::add_sink(blocked);
  auto logger = log::get(kLogTarget);
  // Far more records than the queue holds, from this thread: none may wait for the sink.
  auto flood = std::async(std::launch::async, [&] {
    // Four times the queue's capacity guarantees that the queue fills while the sink is blocked,
    // so a logger that waited for space would hang here.
    for (std::size_t i = 0; i < 4 * log::kQueuedRecords; ++i) logger->info("record {}", i);
  });
  const bool flooded = flood.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  // The server part is skipped if logging itself hung, since requests that log would hang in the
  // same way. The release below is reached in either case.
  if (flooded) {
    Running s;
    auto c = s.client();
    // notifications/initialized is logged at info; the request is answered all the same.
    EXPECT_FALSE(c.initialize().is_null());
    EXPECT_EQ(c.request("tools/call",
                        {{"name", "ping"}, {"arguments", {{"text", "x"}}}})["result"]["isError"],
              false);
  }
  EXPECT_TRUE(flooded) << "logging waited for the blocked sink";
  // Without a record actually waiting in the sink, the results above would say nothing about a
  // blocked one.
  EXPECT_TRUE(blocked->entered);
  // The release comes first: removing the sink or draining the queue while a record still waits in
  // it might not finish.
  blocked->release();
  log::remove_sink(blocked);
  // Waits for the remaining records to be worked off, so that none of them spill into the next
  // test.
  EXPECT_TRUE(log::drain());
}

}  // namespace
}  // namespace glimmerfold::infra::mcp
