// Request heads that two readers could frame differently, sent to the agent tool server over
// real loopback sockets: each is refused with 400 and its connection closed, so nothing after it
// on the connection (a smuggled body, a pipelined request) is ever answered.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "infra/mcp/server.hpp"
#include "support/mcp_server.hpp"

namespace glimmerfold::infra::mcp {
namespace {

using testing::enabled_mcp;
using testing::McpApp;
using testing::post_bytes;
using testing::RpcClient;

constexpr std::string_view kToken = "s3cret-token";
const std::string kPingBody = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";

struct Answer {
  int status;
  std::string head;
  std::string body;
};

// Every answer the server gives to `bytes` sent at once on one connection, read until the
// server closes it (true) or `limit` passes without that (false).
std::pair<std::vector<Answer>, bool> answers_until_closed(std::uint16_t port,
                                                          std::string_view bytes) {
  // This bounds the whole exchange, not one read: the deadline is fixed once and the time left is
  // worked out again on each pass, so a server that trickles bytes cannot stretch the wait.
  const auto limit = std::chrono::seconds(20);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    ::close(fd);
    // A failed connect looks like a server that gave no answer and did not close, which fails the
    // caller's first check.
    return {{}, false};
  }
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string data;
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative value an error such as a reset. Both count as
    // closed, because a server that closes while pipelined bytes are still unread may cause a
    // reset.
    if (n <= 0) {
      closed = true;
      break;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::vector<Answer> out;
  std::size_t at = 0;
  // The collected bytes are split into answers by their own framing: head up to the blank line,
  // then as many body bytes as Content-Length says. That is how one, two or more answers on a
  // connection are told apart.
  while (at < data.size()) {
    const auto head_end = data.find("\r\n\r\n", at);
    // A head that was cut off ends the split, so the fragment is not counted as an answer.
    if (head_end == std::string::npos) break;
    testing::HttpAnswer parsed;
    parsed.head = data.substr(at, head_end - at);
    const auto length = parsed.header("Content-Length");
    // An answer without Content-Length is taken to have no body, and the next one is looked for
    // right behind its head.
    const std::size_t size = length ? std::stoul(*length) : 0;
    // "HTTP/1.1 " is nine characters long, so the status code is the three characters from index
    // 9.
    out.push_back(
        {std::stoi(parsed.head.substr(9, 3)), parsed.head, data.substr(head_end + 4, size)});
    at = head_end + 4 + size;
  }
  return {out, closed};
}

// Sends the body as one chunk followed by the empty last chunk. The size is in hex: the 40 bytes
// of kPingBody give "28", the body, then "0" and a blank line.
std::string chunked(std::string_view body) {
  return fmt::format("{:x}\r\n", body.size()) + std::string(body) + "\r\n0\r\n\r\n";
}

TEST(McpHttpFraming, HeadsThatCanBeFramedTwoWaysAreRefusedAndTheConnectionClosed) {
  McpApp app(enabled_mcp(testing::free_port(), std::string(kToken)));
  ASSERT_TRUE(reconcile_mcp_server(app.mcp()));
  const auto port = app.stored()->port;
  // A real session is opened first because two cases need a valid Mcp-Session-Id: one repeats that
  // header with another value and is refused, the other sends it once and is served.
  RpcClient rpc{port, std::string(kToken), "", 1};
  rpc.initialize();
  ASSERT_FALSE(rpc.session.empty());

  // The header lines are kept as separate pieces so that a case differs from a good request just
  // in the part its name mentions.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  const std::string auth = "Authorization: Bearer " + std::string(kToken) + "\r\n";
  const std::string type = "Content-Type: application/json\r\n";
  const std::string length = "Content-Length: " + std::to_string(kPingBody.size()) + "\r\n";
  const std::string start = "POST /mcp HTTP/1.1\r\n";
  // A whole request with the token: served if a body is read as the next request.
  const std::string smuggled = post_bytes(port, kToken, kPingBody);
  struct Case {
    std::string name;
    std::string bytes;
    bool refused;  // else served
  };
  // In the refused cases the token, host and type are mostly correct, so the framing alone
  // explains the 400. Where Transfer-Encoding does not end in chunked, a complete request follows
  // the head: a reader that ignored the coding would take it for the next request and answer it,
  // which the count of answers would reveal.
  const std::vector<Case> cases = {
      {"identity", start + host + auth + type + "Transfer-Encoding: identity\r\n\r\n" + smuggled,
       true},
      {"gzip", start + host + auth + type + "Transfer-Encoding: gzip\r\n\r\n" + smuggled, true},
      {"chunked, identity",
       start + host + auth + type + "Transfer-Encoding: chunked, identity\r\n\r\n" + smuggled,
       true},
      {"gzip, chunked",
       start + host + auth + type + "Transfer-Encoding: gzip, chunked\r\n\r\n" + chunked(kPingBody),
       true},
      {"gzip and chunked on two lines",
       start + host + auth + type +
           "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(kPingBody),
       true},
      {"chunked on HTTP/1.0",
       "POST /mcp HTTP/1.0\r\n" + host + auth + type + "Transfer-Encoding: chunked\r\n\r\n" +
           chunked(kPingBody),
       true},
      {"a folded line",
       start + host + auth + type + length + "X-Note: one\r\n two\r\n\r\n" + kPingBody, true},
      {"a folded line, tab",
       start + host + auth + type + length + "X-Note: one\r\n\ttwo\r\n\r\n" + kPingBody, true},
      {"a folded Authorization",
       start + host + "Authorization: Bearer\r\n " + std::string(kToken) + "\r\n" + type + length +
           "\r\n" + kPingBody,
       true},
      {"a second Host",
       start + host + "host: evil.example\r\n" + auth + type + length + "\r\n" + kPingBody, true},
      {"a second Origin",
       start + host + auth + type + length +
           "Origin: http://127.0.0.1\r\nOrigin: http://evil.com\r\n\r\n" + kPingBody,
       true},
      {"a second Authorization",
       start + host + auth + "Authorization: Bearer wrong\r\n" + type + length + "\r\n" + kPingBody,
       true},
      {"a second Content-Length of the same length",
       start + host + auth + type + length + length + "\r\n" + kPingBody, true},
      {"a second Mcp-Session-Id",
       start + host + auth + type + length + "Mcp-Session-Id: " + rpc.session +
           "\r\nMcp-Session-Id: other\r\n\r\n" + kPingBody,
       true},
      // The refusal comes before the token check: it tells an outsider nothing.
      {"a second Host without the token",
       start + host + "Host: localhost\r\n" + type + length + "\r\n" + kPingBody, true},
      {"identity without the token",
       start + host + type + "Transfer-Encoding: identity\r\n\r\n" + smuggled, true},
      // What the parser refused before stays refused.
      {"two different lengths",
       start + host + auth + type + length + "Content-Length: 3\r\n\r\n" + kPingBody, true},
      {"a length and chunked",
       start + host + auth + type + length + "Transfer-Encoding: chunked\r\n\r\n" +
           chunked(kPingBody),
       true},
      {"bare line ends", "POST /mcp HTTP/1.1\n" + host + auth + type + length + "\n" + kPingBody,
       true},
      // Framing read one way is served.
      {"chunked in any letter case",
       start + host + auth + type + "Transfer-Encoding: Chunked\r\n\r\n" + chunked(kPingBody),
       false},
      {"one of each header",
       start + host + auth + type + length +
           "Origin: http://127.0.0.1\r\nMcp-Session-Id: " + rpc.session + "\r\n\r\n" + kPingBody,
       false},
      {"a value with inner spaces",
       start + host + auth + type + length + "X-Note: one two\r\n\r\n" + kPingBody, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A request pipelined behind: answered only if the connection was kept.
    const auto [answers, closed] = answers_until_closed(port, c.bytes + smuggled);
    EXPECT_TRUE(closed);
    // The lines below index the first answer, so the test has to end here when there is none.
    ASSERT_FALSE(answers.empty());
    if (c.refused) {
      // One answer in total means that neither the bytes behind the head nor the request pipelined
      // after them was served.
      EXPECT_EQ(answers.size(), 1u);
      EXPECT_EQ(answers[0].status, 400);
      EXPECT_EQ(answers[0].body, "Bad Request");
    } else {
      // Both the case's own request and the pipelined one are answered. The connection still ends,
      // because the pipelined request is the one that asks for the close.
      EXPECT_EQ(answers.size(), 2u);
      EXPECT_EQ(answers[0].status, 200);
      EXPECT_EQ(nlohmann::json::parse(answers[0].body, nullptr, false)["result"],
                nlohmann::json::object());
    }
  }
}

}  // namespace
}  // namespace glimmerfold::infra::mcp
