#include "infra/mcp/http_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "infra/mcp/http_framing.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::mcp {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using Strand = net::strand<net::io_context::executor_type>;

using platform::ascii_iequals;

// A refused connection may still be sending its body: its end is shut, and what it sends is read
// and dropped for this long, so the refusal reaches it instead of a reset.
constexpr std::chrono::seconds kLingerAfterRefusal{1};
// How long the listener rests when the process has no descriptor left for a new connection.
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

HttpResponse plain(int status, std::string_view text) {
  HttpResponse out;
  out.status = status;
  out.set_content(std::string(text), "text/plain");
  return out;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (ascii_iequals(key, name)) return std::string_view(value);
  return std::nullopt;
}

void HttpResponse::set_content(std::string content, std::string_view type) {
  body = std::move(content);
  headers.emplace_back("Content-Type", std::string(type));
}

class HttpConnection;

struct McpHttpServer::Impl {
  Impl(HttpRoutes r, HttpLimits l)
      : routes(std::move(r)),
        limits(l),
        ioc(static_cast<int>(limits.threads)),
        control(net::make_strand(ioc)),
        acceptor(control),
        sweep_timer(control),
        accept_retry(control) {}

  void accept_next();
  void take(int fd);
  void schedule_sweep();

  const HttpRoutes routes;
  const HttpLimits limits;
  // Guards `connections` and `stopping`; taken by the listener and by connections as they end.
  std::mutex mutex;
  std::unordered_map<HttpConnection*, std::weak_ptr<HttpConnection>> connections;
  bool stopping = false;
  bool started = false;
  // Declared after the connections they hold: their handlers go before the table does.
  net::io_context ioc;
  Strand control;  // runs the listener and the sweep timer
  tcp::acceptor acceptor;
  net::steady_timer sweep_timer;
  net::steady_timer accept_retry;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  std::vector<std::thread> threads;
};

// One client connection, its steps run one at a time on its own strand.
class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  HttpConnection(McpHttpServer::Impl& server, tcp::socket socket)
      : server_(server),
        stream_(std::move(socket)),
        buffer_(server.limits.header_bytes + server.limits.body_bytes + 65536),
        head_(buffer_) {}
  ~HttpConnection() {
    std::lock_guard lock(server_.mutex);
    server_.connections.erase(this);
  }

  void start() {
    net::dispatch(stream_.get_executor(),
                  [self = shared_from_this()] { self->wait_for_request(); });
  }
  // Any thread: ends the connection on its strand, whatever it is doing.
  void close() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->end(); });
  }
  // Since when it has been waiting for a request (its head and body), or 0 while it answers or
  // once it is closing. The listener reads it to choose which connection to give up.
  Clock::rep waiting_since() const { return waiting_since_.load(); }
  // Marks it as closing unless it stopped waiting meanwhile; true when it was still waiting.
  bool claim_for_closing(Clock::rep since) {
    return waiting_since_.compare_exchange_strong(since, 0);
  }

 private:
  void end() {
    if (closed_) return;
    closed_ = true;
    waiting_since_ = 0;
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void wait_for_request() {
    if (closed_) return;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.header_bytes));
    parser_->body_limit(server_.limits.body_bytes);
    request_ = HttpRequest{};
    waiting_since_ = Clock::now().time_since_epoch().count();
    if (buffer_.size() > 0) {
      read_head();
      return;
    }
    // Until its first byte a request waits as an idle kept connection does.
    stream_.expires_after(server_.limits.keep_alive_idle);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              if (ec || self->closed_) return self->end();
                              self->buffer_.commit(n);
                              self->read_head();
                            });
  }

  // From its first byte, a request has the deadline for its head and body together.
  void read_head() {
    stream_.expires_after(server_.limits.request_deadline);
    head_.reset();
    http::async_read_header(
        stream_, head_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
  }

  void on_head(beast::error_code ec) {
    if (closed_) return;
    if (ec == http::error::header_limit) return refuse(431);
    // A length over the limit is known with the head; the token check still answers first.
    if (ec && ec != http::error::body_limit) return fail(ec);
    const auto& message = parser_->get();
    if (static_cast<std::size_t>(std::distance(message.begin(), message.end())) >
        server_.limits.header_lines)
      return refuse(431);
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    for (const auto& field : message)
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    if (framing_fault(message.version(), request_.headers, head_.bytes())) return refuse(400);
    if (server_.routes.admit) {
      if (auto refusal = server_.routes.admit(request_)) return send(std::move(*refusal), true);
    }
    if (ec) return refuse(413);
    if (parser_->is_done()) return answer();
    const auto expect = request_.header("Expect");
    if (expect && ascii_iequals(*expect, "100-continue") && message.version() >= 11) {
      net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                       [self = shared_from_this()](beast::error_code write_ec, std::size_t) {
                         if (write_ec || self->closed_) return self->end();
                         self->read_body();
                       });
      return;
    }
    read_body();
  }

  void read_body() {
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (self->closed_) return;
                       if (ec == http::error::body_limit) return self->refuse(413);
                       if (ec) return self->fail(ec);
                       self->answer();
                     });
  }

  void answer() {
    waiting_since_ = 0;
    stream_.expires_never();
    request_.body = std::move(parser_->get().body());
    HttpResponse response;
    try {
      response = server_.routes.answer(request_);
    } catch (const std::exception&) {
      response = plain(500, "Internal Server Error");
    }
    send(std::move(response), !parser_->keep_alive());
  }

  // A request the server cannot read whole: answered, then the connection is closed.
  void refuse(int status) {
    switch (status) {
      case 413:
        return send(plain(413, "Payload Too Large"), true);
      case 431:
        return send(plain(431, "Request Header Fields Too Large"), true);
      default:
        return send(plain(400, "Bad Request"), true);
    }
  }

  void fail(beast::error_code ec) {
    // A head or body that breaks the grammar gets its answer; a closed, reset or timed-out
    // connection just ends.
    if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message)
      return refuse(400);
    end();
  }

  void send(HttpResponse response, bool close_after) {
    if (closed_) return;
    waiting_since_ = 0;
    answer_ = {};
    answer_.result(static_cast<unsigned>(response.status));
    answer_.version(parser_->get().version() == 10 ? 10 : 11);
    for (auto& [name, value] : response.headers) answer_.insert(name, value);
    answer_.body() = std::move(response.body);
    answer_.keep_alive(!close_after);
    answer_.prepare_payload();
    stream_.expires_after(server_.limits.write_deadline);
    http::async_write(stream_, answer_,
                      [self = shared_from_this(), close_after](beast::error_code ec, std::size_t) {
                        if (ec || self->closed_) return self->end();
                        if (close_after) return self->linger();
                        self->wait_for_request();
                      });
  }

  // Shuts this end and drops what the client still sends, for a short while.
  void linger() {
    waiting_since_ = 1;  // the first to give up when the table is full
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerAfterRefusal);
    drain();
  }
  void drain() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec || self->closed_) return self->end();
                              self->drain();
                            });
  }

  McpHttpServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  HeadTap<beast::flat_buffer> head_;  // the head's bytes as they arrived
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  http::response<http::string_body> answer_;
  bool closed_ = false;
  std::atomic<Clock::rep> waiting_since_{0};
};

void McpHttpServer::Impl::accept_next() {
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (ec) return;  // closed by stop()
    for (;;) {
      const int fd =
          ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        take(fd);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        accept_retry.expires_after(kAcceptRetry);
        accept_retry.async_wait([this](beast::error_code wait_ec) {
          if (!wait_ec) accept_next();
        });
        return;
      }
      break;  // EAGAIN: nothing more is waiting
    }
    accept_next();
  });
}

// The listener's strand. A full table gives up the connection that has waited longest for its
// request; when every connection is being answered, the new one is closed instead.
void McpHttpServer::Impl::take(int fd) {
  tcp::socket socket(net::make_strand(ioc));
  beast::error_code ec;
  socket.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
  // Connections looked at are held here, outside the lock: the last hold on one must not end
  // it while the lock is held, since its end takes the lock too.
  std::vector<std::shared_ptr<HttpConnection>> seen;
  std::shared_ptr<HttpConnection> given_up;
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    while (connections.size() >= limits.max_connections) {
      HttpConnection* oldest = nullptr;
      Clock::rep oldest_since = 0;
      for (const auto& [raw, weak] : connections) {
        const auto since = raw->waiting_since();
        if (since == 0 || (oldest && since >= oldest_since)) continue;
        if (auto locked = weak.lock()) {
          seen.push_back(std::move(locked));
          oldest = raw;
          oldest_since = since;
        }
      }
      if (!oldest) return;  // every connection is being answered: the new one closes
      if (oldest->claim_for_closing(oldest_since)) {
        given_up = connections[oldest].lock();
        connections.erase(oldest);
      }
    }
    connections.emplace(connection.get(), connection);
  }
  if (given_up) given_up->close();
  connection->start();
}

void McpHttpServer::Impl::schedule_sweep() {
  if (!routes.sweep) return;
  sweep_timer.expires_after(routes.sweep_every);
  sweep_timer.async_wait([this](beast::error_code ec) {
    if (ec) return;
    routes.sweep();
    schedule_sweep();
  });
}

McpHttpServer::McpHttpServer(HttpRoutes routes, HttpLimits limits)
    : impl_(std::make_unique<Impl>(std::move(routes), limits)) {}

McpHttpServer::~McpHttpServer() {
  stop();
}

bool McpHttpServer::bind_loopback(std::uint16_t port) {
  errno = 0;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(fd, kListenBacklog) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return false;
  }
  beast::error_code ec;
  impl_->acceptor.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    errno = ec.value();
    return false;
  }
  return true;
}

int McpHttpServer::bind_loopback_any_port() {
  if (!bind_loopback(0)) return -1;
  beast::error_code ec;
  const auto at = impl_->acceptor.local_endpoint(ec);
  return ec ? -1 : at.port();
}

void McpHttpServer::start() {
  auto& s = *impl_;
  {
    std::lock_guard lock(s.mutex);
    if (s.started || s.stopping) return;
    s.started = true;
  }
  s.work.emplace(s.ioc.get_executor());
  net::post(s.control, [&s] {
    s.accept_next();
    s.schedule_sweep();
  });
  for (std::size_t i = 0; i < std::max<std::size_t>(1, s.limits.threads); ++i)
    s.threads.emplace_back([&s] {
      // A handler that throws loses its connection, not the server.
      for (;;) {
        try {
          s.ioc.run();
          return;
        } catch (...) {
        }
      }
    });
}

void McpHttpServer::stop() {
  auto& s = *impl_;
  std::vector<std::shared_ptr<HttpConnection>> open;
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return;
    s.stopping = true;
    for (const auto& [raw, weak] : s.connections)
      if (auto locked = weak.lock()) open.push_back(std::move(locked));
  }
  net::post(s.control, [&s] {
    beast::error_code ignored;
    s.acceptor.close(ignored);
    s.sweep_timer.cancel();
    s.accept_retry.cancel();
  });
  for (auto& connection : open) connection->close();
  open.clear();
  s.work.reset();
  for (auto& t : s.threads) t.join();
  s.threads.clear();
}

}  // namespace glimmerfold::infra::mcp
