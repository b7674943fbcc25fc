/*
 * Runs one blocking HTTP exchange per call on a curl handle of its own, and holds small helpers
 * for addresses, status lines and header values. http_send sets up the handle and performs it on
 * the calling thread; curl then calls collect for body bytes and check_stop for the stop token. A
 * BodyTarget on http_send's stack links those calls to the request, so streaming callbacks run on
 * the calling thread before http_send returns. A refusal by a callback and a requested stop both
 * come back as the error "stopped".
 */
#include "platform/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace glimmerfold::platform {
namespace {

// curl's global set-up has to come before other curl use; call_once makes concurrent first calls
// wait until it is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes: into the response, or to the request's streaming callbacks.
struct BodyTarget {
  CURL* handle = nullptr;
  const HttpRequest* request = nullptr;
  std::string* body = nullptr;
  bool started = false;

  // Tells the caller of the status and length once, before the first chunk (or at the end of
  // an answer without a body).
  bool start() {
    // With no on_response there is nothing to ask, so the exchange goes on. Later calls also give
    // true: a refusal counts only once, and by then it has already ended the transfer.
    if (started || !request->on_response) return started = true;
    started = true;
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // curl gives -1 for an unknown length, which stays nullopt; an announced length of 0 is passed
    // on as 0.
    curl_off_t length = -1;
    std::optional<std::uint64_t> announced;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
      announced = static_cast<std::uint64_t>(length);
    return request->on_response(status, announced);
  }
};

// Returning anything but `n` makes curl fail the transfer with CURLE_WRITE_ERROR, which http_send
// turns into "stopped". With on_body set, the response's own body stays empty.
size_t collect(char* data, size_t size, size_t count, void* target) {
  auto& into = *static_cast<BodyTarget*>(target);
  const size_t n = size * count;
  if (!into.start()) return CURL_WRITEFUNC_ERROR;
  if (!into.request->on_body) {
    into.body->append(data, n);
    return n;
  }
  return into.request->on_body(std::string_view(data, n)) ? n : CURL_WRITEFUNC_ERROR;
}

// A non-zero result aborts the transfer. curl calls this about once a second even when no data
// moves, so a stop is noticed on an idle connection too.
int check_stop(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

std::expected<HttpResponse, std::string> http_send(const HttpRequest& request,
                                                   std::stop_token stop) {
  global_init();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("could not start an HTTP request"));
  CURL* h = curl.get();
  HttpResponse response;
  // Starts zeroed so that an empty first byte later means curl wrote no message of its own; the
  // general text for the code is used then.
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error.data());
  // Keeps curl from using signals for time-outs, which would be unsafe with requests on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // A name lookup runs on a thread of curl's own; without this, giving up on a request whose
  // lookup is still running waits for the lookup to end (the system resolver's own time-outs,
  // some seconds) and the time limit would not hold. The thread then ends on its own.
  curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
  BodyTarget target{h, &request, &response.body};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &target);
  // Progress calls are off by default; without this line check_stop would not run and the stop
  // token would have no effect.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, check_stop);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    // A followed redirect must lead to https, even when the first address was plain http; one to
    // another scheme fails the transfer.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (request.timeout.count() > 0)
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.stall_timeout.count() > 0) {
    // Less than one byte a second for the whole span counts as stalled.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl takes whole seconds, so the span is rounded up: 1500 ms gives (1500 + 999) / 1000 = 2.
    // Rounding down would turn 500 ms into 0, which switches the check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>((request.stall_timeout.count() + 999) / 1000)));
  }

  std::unique_ptr<curl_slist, CurlDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const auto line = fmt::format("{}: {}", name, value);
    // curl copies the text, so `line` may go after each turn. On failure the old list is untouched
    // and `headers` still frees it.
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return std::unexpected(std::string("out of memory"));
    (void)headers.release();
    // The append normally returns the same head it was given, so ownership is released first;
    // resetting to the pointer still held would free the list in use.
    headers.reset(next);
  }
  // curl adds "Expect: 100-continue" to large bodies; the services here never need it.
  if (curl_slist* next = curl_slist_append(headers.get(), "Expect:")) {
    (void)headers.release();
    headers.reset(next);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  std::unique_ptr<curl_mime, CurlDeleter> mime;
  // A form wins over `body`. curl copies each part's bytes with their given size, so data with
  // zero bytes stays whole.
  if (request.form) {
    mime.reset(curl_mime_init(h));
    for (const auto& part : *request.form) {
      curl_mimepart* p = curl_mime_addpart(mime.get());
      curl_mime_name(p, part.name.c_str());
      curl_mime_data(p, part.data.data(), part.data.size());
      if (part.file_name) curl_mime_filename(p, part.file_name->c_str());
      if (part.content_type) curl_mime_type(p, part.content_type->c_str());
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
  } else if (request.method == "POST" || !request.body.empty()) {
    // curl does not copy this buffer: the request's body must stay unchanged until the transfer
    // ends. An empty POST also comes here and sends a length of 0.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  // This replaces only the verb: a PUT with a body is still sent through the POST fields set
  // above.
  if (request.method != "GET" && request.method != "POST")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());

  const CURLcode code = curl_easy_perform(h);
  // An answer without a body never reaches collect, so on_response gets its call here; after a
  // body this returns true at once.
  if (code == CURLE_OK && !target.start()) return std::unexpected(std::string("stopped"));
  if (code != CURLE_OK) {
    // The first code comes from check_stop, the second from collect.
    if (code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR)
      return std::unexpected(std::string("stopped"));
    return std::unexpected(std::string(error[0] ? error.data() : curl_easy_strerror(code)));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  char* type = nullptr;
  // The handle owns this string and the redirect address below, so both are copied before it is
  // cleaned up.
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type)
    response.content_type = type;
  char* location = nullptr;
  if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
    response.redirect_url = location;
  return response;
}

bool is_fetchable_address(std::string_view url, bool allow_loopback_http) {
  global_init();
  std::unique_ptr<CURLU, CurlDeleter> parsed(curl_url());
  if (!parsed) return false;
  const std::string text(url);
  // With no flags curl guesses no scheme, so an address without one is refused, as is anything
  // else it cannot parse.
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  const auto part = [&](CURLUPart which) {
    char* value = nullptr;
    std::string out;
    // A missing part gives an empty string, which the checks below refuse. The text is curl's to
    // free, and curl_free accepts null.
    if (curl_url_get(parsed.get(), which, &value, 0) == CURLUE_OK && value) out = value;
    curl_free(value);
    return out;
  };
  const std::string scheme = part(CURLUPART_SCHEME);  // curl gives it in lower case
  const std::string host = part(CURLUPART_HOST);
  if (host.empty()) return false;
  if (scheme == "https") return true;
  // The host is compared as text, so "localhost" does not pass even where loopback is allowed.
  return allow_loopback_http && scheme == "http" && host == "127.0.0.1";
}

std::string status_text(long status) {
  static constexpr std::pair<long, std::string_view> kPhrases[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {103, "Early Hints"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  // Codes in the gaps of the table, such as 306, fall through to the unknown form.
  for (const auto& [code, phrase] : kPhrases)
    if (code == status) return fmt::format("{} {}", status, phrase);
  return fmt::format("{} <unknown status code>", status);
}

bool is_header_value(std::string_view text) {
  // Unsigned matters: as a signed char, byte 233 would be negative and fail the test for control
  // characters. Line breaks (10 and 13) are refused, since they could end the header line early;
  // empty text passes.
  for (unsigned char c : text)
    if ((c < 32 && c != '\t') || c == 127) return false;
  return true;
}

}  // namespace glimmerfold::platform
