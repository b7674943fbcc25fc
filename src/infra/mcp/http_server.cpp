#include "infra/mcp/http_server.hpp"

#include <fmt/format.h>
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
#include <deque>
#include <expected>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "infra/mcp/http_framing.hpp"
#include "infra/mcp/server.hpp"
#include "log.hpp"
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
// How long a listener rests after a failed accept (no descriptor left for a new connection, or
// the system refused it) before it tries again.
constexpr std::chrono::milliseconds kAcceptRetry{100};
constexpr std::string_view kKeepAliveComment = ": keep-alive\n\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";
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

EventStream::EventStream(std::string opening, std::chrono::milliseconds keep_alive_every)
    : opening_(std::move(opening)), keep_alive_every_(keep_alive_every) {}

void EventStream::end() {
  std::function<void()> on_end;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    on_end = std::move(on_end_);
  }
  if (on_end) on_end();
}

bool EventStream::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

void EventStream::attach(std::function<void()> on_end) {
  {
    std::lock_guard lock(mutex_);
    if (!ended_) {
      on_end_ = std::move(on_end);
      return;
    }
  }
  on_end();
}

class HttpConnection;

// One listening socket and what its accept loop keeps.
struct HttpListener {
  HttpListener(const Strand& strand, tcp protocol)
      : acceptor(strand), retry(strand), protocol(protocol) {}
  tcp::acceptor acceptor;
  net::steady_timer retry;
  tcp protocol;
  std::string address;  // "127.0.0.1:18788", for the log
  // The failures logged since the last accept that succeeded: each kind is logged once.
  std::set<int> reported;
};

struct McpHttpServer::Impl {
  Impl(HttpRoutes r, HttpLimits l)
      : routes(std::move(r)),
        limits(l),
        ioc(static_cast<int>(limits.threads)),
        control(net::make_strand(ioc)),
        sweep_timer(control),
        grace_timer(control) {}

  struct Slot {
    std::weak_ptr<HttpConnection> connection;
    bool authorised = false;
  };

  void accept_next(HttpListener& listener);
  void retry_accept(HttpListener& listener);
  void report_accept_failure(HttpListener& listener, int code);
  void take(int fd, tcp protocol);
  void schedule_sweep();
  // Counts the connection as authorised, making room among its kind if needed; false when
  // there is none to make (the connection then closes after its answer).
  bool authorise(HttpConnection* raw);
  // With `mutex` held: takes out of the table the connection of this kind that has waited
  // longest for its request, or none when each is being answered. Every connection looked at
  // is held in `seen`, so that none ends while the lock is held (its end takes the lock too).
  std::shared_ptr<HttpConnection> give_up_longest_waiting(
      bool authorised, std::vector<std::shared_ptr<HttpConnection>>& seen);
  void erase(HttpConnection* raw);  // with `mutex` held
  std::size_t unauthenticated() const { return connections.size() - authorised_count; }

  const HttpRoutes routes;
  const HttpLimits limits;
  // Guards `connections`, `authorised_count`, `started` and the stop's state; taken by the
  // listeners and by connections as they end.
  std::mutex mutex;
  std::unordered_map<HttpConnection*, Slot> connections;
  std::size_t authorised_count = 0;
  std::atomic<bool> stopping{false};
  bool started = false;
  bool winding_up = false;  // the server is being destroyed: nothing is posted any more
  std::shared_future<void> listeners_closed;
  std::uint16_t port = 0;
  // Declared after the connections they hold: their handlers go before the table does.
  net::io_context ioc;
  Strand control;  // runs the listeners and the server's timers
  std::vector<std::unique_ptr<HttpListener>> listeners;
  net::steady_timer sweep_timer;
  net::steady_timer grace_timer;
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
        head_(buffer_),
        keep_alive_timer_(stream_.get_executor()) {}
  ~HttpConnection() {
    std::lock_guard lock(server_.mutex);
    server_.erase(this);
    // The last connection of a stopping server: no grace is left to wait for.
    if (server_.stopping && server_.connections.empty() && !server_.winding_up)
      net::post(server_.control, [&server = server_] { server.grace_timer.cancel(); });
  }

  void start() {
    net::dispatch(stream_.get_executor(),
                  [self = shared_from_this()] { self->wait_for_request(); });
  }
  // Any thread: ends the connection on its strand, whatever it is doing.
  void close() {
    net::post(stream_.get_executor(), [self = shared_from_this()] { self->end(); });
  }
  // Any thread, once the server is stopping: an idle connection or an event stream ends now; a
  // request being read or answered finishes, and the connection closes after its answer.
  void stop_gracefully() {
    net::post(stream_.get_executor(), [self = shared_from_this()] {
      if (self->closed_) return;
      if (self->streaming_) return self->finish_stream();
      if (self->idle_) self->end();
    });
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
    keep_alive_timer_.cancel();
    if (events_) events_->end();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  void wait_for_request() {
    if (closed_) return;
    if (server_.stopping) return end();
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
    idle_ = true;
    stream_.expires_after(server_.limits.keep_alive_idle);
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                              self->idle_ = false;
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
      auto admission = server_.routes.admit(request_);
      if (admission.authorised && !authorised_) {
        authorised_ = true;
        // No room among the authorised: this one is answered, then closed.
        if (!server_.authorise(this)) close_after_answer_ = true;
      }
      if (admission.refusal) return send(std::move(*admission.refusal), true);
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
    if (response.stream) return open_stream(std::move(response));
    send(std::move(response), !parser_->keep_alive() || close_after_answer_);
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
    // A stopping server answers what it has been asked and takes no further request.
    close_after = close_after || server_.stopping;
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
    waiting_since_ = 1;  // the first of its kind to give up when the table is full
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

  // ---- An event stream: the head, the opening, a keep-alive now and then, until it ends ----

  // It lives as long as the client keeps it, so it has no deadline; what the client sends
  // meanwhile is read only to see it leave. HTTP/1.1 gets it chunked, HTTP/1.0 until the close.
  void open_stream(HttpResponse response) {
    streaming_ = true;
    events_ = std::move(response.stream);
    stream_.expires_never();
    chunked_ = parser_->get().version() != 10;
    const auto status = static_cast<unsigned>(response.status);
    std::string head =
        fmt::format("HTTP/1.{} {} {}\r\n", chunked_ ? 1 : 0, status,
                    std::string_view(http::obsolete_reason(http::int_to_status(status))));
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (chunked_) head += "Transfer-Encoding: chunked\r\n";
    head += "Connection: close\r\n\r\n";
    outbox_.push_back(std::move(head));
    queue(events_->opening_);
    watch_client();
    keep_alive();
    events_->attach([weak = weak_from_this()] {
      if (auto self = weak.lock())
        net::post(self->stream_.get_executor(), [self] { self->finish_stream(); });
    });
    if (server_.stopping) finish_stream();
  }

  void queue(std::string_view text) {
    if (text.empty() || finishing_) return;
    outbox_.push_back(chunked_ ? fmt::format("{:x}\r\n{}\r\n", text.size(), text)
                               : std::string(text));
    if (!writing_) write_next();
  }
  void write_next() {
    if (closed_) return;
    if (outbox_.empty()) {
      writing_ = false;
      if (finishing_) end();
      return;
    }
    writing_ = true;
    net::async_write(stream_, net::buffer(outbox_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec || self->closed_) return self->end();
                       self->outbox_.pop_front();
                       self->write_next();
                     });
  }
  void keep_alive() {
    if (events_->keep_alive_every_.count() <= 0) return;
    keep_alive_timer_.expires_after(events_->keep_alive_every_);
    keep_alive_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (ec || self->closed_ || self->finishing_) return;
      self->queue(kKeepAliveComment);
      self->keep_alive();
    });
  }
  void watch_client() {
    buffer_.clear();
    stream_.async_read_some(buffer_.prepare(4096),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec || self->closed_) return self->end();
                              self->watch_client();
                            });
  }
  // Writes what is queued and the end of the body, then closes.
  void finish_stream() {
    if (closed_ || finishing_) return;
    keep_alive_timer_.cancel();
    if (chunked_) outbox_.emplace_back(kLastChunk);
    finishing_ = true;
    if (!writing_) write_next();
  }

  McpHttpServer::Impl& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  HeadTap<beast::flat_buffer> head_;  // the head's bytes as they arrived
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpRequest request_;
  http::response<http::string_body> answer_;
  bool closed_ = false;
  bool idle_ = false;  // waiting for the first byte of a request
  bool authorised_ = false;
  bool close_after_answer_ = false;
  std::atomic<Clock::rep> waiting_since_{0};
  // The event stream, once the answer is one.
  std::shared_ptr<EventStream> events_;
  bool streaming_ = false;
  bool chunked_ = false;
  bool writing_ = false;
  bool finishing_ = false;
  std::deque<std::string> outbox_;
  net::steady_timer keep_alive_timer_;
};

void McpHttpServer::Impl::accept_next(HttpListener& listener) {
  listener.acceptor.async_wait(tcp::acceptor::wait_read, [this, &listener](beast::error_code ec) {
    if (ec == net::error::operation_aborted || stopping) return;  // closed by the stop
    if (ec) {
      report_accept_failure(listener, ec.value());
      return retry_accept(listener);
    }
    for (;;) {
      const int fd = ::accept4(listener.acceptor.native_handle(), nullptr, nullptr,
                               SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        listener.reported.clear();
        take(fd, listener.protocol);
        continue;
      }
      const int code = errno;
      if (code == EINTR || code == ECONNABORTED) continue;
      if (code == EAGAIN || code == EWOULDBLOCK) break;  // nothing more is waiting
      // No descriptor left, no memory, or a refusal of the system: rest, then try again.
      report_accept_failure(listener, code);
      return retry_accept(listener);
    }
    accept_next(listener);
  });
}

void McpHttpServer::Impl::retry_accept(HttpListener& listener) {
  listener.retry.expires_after(kAcceptRetry);
  listener.retry.async_wait([this, &listener](beast::error_code ec) {
    if (!ec && !stopping) accept_next(listener);
  });
}

// Once for each kind of failure until an accept succeeds again, not once for every retry.
void McpHttpServer::Impl::report_accept_failure(HttpListener& listener, int code) {
  if (!listener.reported.insert(code).second) return;
  log::get(kLogTarget)
      ->error("mcp accept on {} failed: {}", listener.address,
              std::system_category().message(code));
}

// A listener's strand. A new connection is of the unauthenticated kind: when that kind is full,
// the one of them that has waited longest for its request is given up, and when each of them is
// being answered, the new one is closed instead. Authorised connections are never looked at.
void McpHttpServer::Impl::take(int fd, tcp protocol) {
  tcp::socket socket(net::make_strand(ioc));
  beast::error_code ec;
  socket.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  auto connection = std::make_shared<HttpConnection>(*this, std::move(socket));
  std::vector<std::shared_ptr<HttpConnection>> seen;
  std::shared_ptr<HttpConnection> given_up;
  {
    std::lock_guard lock(mutex);
    if (stopping) return;
    if (unauthenticated() >= limits.max_unauthenticated) {
      given_up = give_up_longest_waiting(false, seen);
      if (!given_up) return;
    }
    connections.emplace(connection.get(), Slot{connection, false});
  }
  if (given_up) given_up->close();
  connection->start();
}

bool McpHttpServer::Impl::authorise(HttpConnection* raw) {
  std::vector<std::shared_ptr<HttpConnection>> seen;
  std::shared_ptr<HttpConnection> given_up;
  bool counted = false;
  {
    std::lock_guard lock(mutex);
    if (!connections.contains(raw)) return false;  // already given up
    if (authorised_count >= limits.max_authorised) given_up = give_up_longest_waiting(true, seen);
    if (authorised_count < limits.max_authorised) {
      auto& slot = connections.at(raw);
      if (!slot.authorised) {
        slot.authorised = true;
        ++authorised_count;
      }
      counted = true;
    }
  }
  if (given_up) given_up->close();
  return counted;
}

std::shared_ptr<HttpConnection> McpHttpServer::Impl::give_up_longest_waiting(
    bool authorised, std::vector<std::shared_ptr<HttpConnection>>& seen) {
  for (;;) {
    HttpConnection* oldest = nullptr;
    Clock::rep oldest_since = 0;
    for (const auto& [raw, slot] : connections) {
      if (slot.authorised != authorised) continue;
      const auto since = raw->waiting_since();
      if (since == 0 || (oldest && since >= oldest_since)) continue;
      if (auto locked = slot.connection.lock()) {
        seen.push_back(std::move(locked));
        oldest = raw;
        oldest_since = since;
      }
    }
    if (!oldest) return nullptr;
    // It may have stopped waiting meanwhile: then another is chosen.
    if (oldest->claim_for_closing(oldest_since)) {
      auto out = connections.at(oldest).connection.lock();
      erase(oldest);
      return out;
    }
  }
}

void McpHttpServer::Impl::erase(HttpConnection* raw) {
  const auto it = connections.find(raw);
  if (it == connections.end()) return;
  if (it->second.authorised) --authorised_count;
  connections.erase(it);
}

void McpHttpServer::Impl::schedule_sweep() {
  if (!routes.sweep) return;
  sweep_timer.expires_after(routes.sweep_every);
  sweep_timer.async_wait([this](beast::error_code ec) {
    if (ec || stopping) return;
    routes.sweep();
    schedule_sweep();
  });
}

namespace {

// A listening socket for `addr`, or the errno of the failure.
std::expected<int, int> listen_on(int family, const sockaddr* addr, socklen_t length) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errno);
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof(yes));
  if (::bind(fd, addr, length) != 0 || ::listen(fd, kListenBacklog) != 0) {
    const int code = errno;
    ::close(fd);
    return std::unexpected(code);
  }
  return fd;
}

}  // namespace

McpHttpServer::McpHttpServer(HttpRoutes routes, HttpLimits limits)
    : impl_(std::make_unique<Impl>(std::move(routes), limits)) {}

McpHttpServer::~McpHttpServer() {
  stop();
  std::lock_guard lock(impl_->mutex);
  impl_->winding_up = true;
}

bool McpHttpServer::bind_loopback(std::uint16_t port) {
  auto& s = *impl_;
  errno = 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const auto fd = listen_on(AF_INET, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (!fd) {
    errno = fd.error();
    return false;
  }
  auto listener = std::make_unique<HttpListener>(s.control, tcp::v4());
  beast::error_code ec;
  listener->acceptor.assign(tcp::v4(), *fd, ec);
  if (!ec) s.port = listener->acceptor.local_endpoint(ec).port();
  if (ec) {
    ::close(*fd);
    errno = ec.value();
    return false;
  }
  listener->address = fmt::format("127.0.0.1:{}", s.port);
  s.listeners.push_back(std::move(listener));
  return true;
}

int McpHttpServer::bind_loopback_any_port() {
  if (!bind_loopback(0)) return -1;
  return impl_->port;
}

std::optional<std::error_code> McpHttpServer::bind_ipv6_loopback() {
  auto& s = *impl_;
  if (s.port == 0) return std::make_error_code(std::errc::not_connected);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(s.port);
  const auto fd = listen_on(AF_INET6, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  if (!fd) return std::error_code(fd.error(), std::system_category());
  auto listener = std::make_unique<HttpListener>(s.control, tcp::v6());
  beast::error_code ec;
  listener->acceptor.assign(tcp::v6(), *fd, ec);
  if (ec) {
    ::close(*fd);
    return ec;
  }
  listener->address = fmt::format("[::1]:{}", s.port);
  {
    std::lock_guard lock(s.mutex);
    if (s.stopping) return std::make_error_code(std::errc::operation_canceled);
    if (!s.started) {
      s.listeners.push_back(std::move(listener));
      return std::nullopt;
    }
  }
  // A server that runs already: the listeners are its control strand's, and a stop asked for
  // meanwhile closes this one too (or has closed the others, and then this one is not kept).
  net::post(s.control, [&s, listener = std::move(listener)]() mutable {
    if (s.stopping) return;
    s.listeners.push_back(std::move(listener));
    s.accept_next(*s.listeners.back());
  });
  return std::nullopt;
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
    for (auto& listener : s.listeners) s.accept_next(*listener);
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

void McpHttpServer::begin_stop() {
  auto& s = *impl_;
  std::vector<std::shared_ptr<HttpConnection>> open;
  auto closing = std::make_shared<std::promise<void>>();
  bool first = false;
  bool running = false;
  std::shared_future<void> closed;
  {
    std::lock_guard lock(s.mutex);
    if (!s.stopping) {
      first = true;
      s.stopping = true;
      running = s.started;
      s.listeners_closed = closing->get_future().share();
      for (const auto& [raw, slot] : s.connections)
        if (auto locked = slot.connection.lock()) open.push_back(std::move(locked));
    }
    closed = s.listeners_closed;
  }
  if (first) {
    const auto close_listeners = [&s] {
      beast::error_code ignored;
      for (auto& listener : s.listeners) {
        listener->acceptor.close(ignored);
        listener->retry.cancel();
      }
      s.sweep_timer.cancel();
    };
    if (!running) {
      close_listeners();
      closing->set_value();
    } else {
      net::post(s.control, [&s, closing, close_listeners] {
        close_listeners();
        bool waiting;
        {
          std::lock_guard lock(s.mutex);
          waiting = !s.connections.empty();
        }
        // What has not finished within the grace is closed.
        if (waiting) {
          s.grace_timer.expires_after(s.limits.stop_grace);
          s.grace_timer.async_wait([&s](beast::error_code ec) {
            if (ec) return;
            std::vector<std::shared_ptr<HttpConnection>> left;
            {
              std::lock_guard lock(s.mutex);
              for (const auto& [raw, slot] : s.connections)
                if (auto locked = slot.connection.lock()) left.push_back(std::move(locked));
            }
            for (auto& connection : left) connection->close();
          });
        }
        closing->set_value();
      });
      for (auto& connection : open) connection->stop_gracefully();
      open.clear();
      s.work.reset();
    }
  }
  closed.wait();
}

void McpHttpServer::stop() {
  begin_stop();
  auto& s = *impl_;
  for (auto& t : s.threads) t.join();
  s.threads.clear();
}

}  // namespace glimmerfold::infra::mcp
