#pragma once
// One HTTP exchange over libcurl: a request with its headers and body (or multipart form), a
// time limit for the whole exchange, and a stop token that abandons it. Redirects are not
// followed unless asked for.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimmerfold::platform {

struct FormPart {
  std::string name;
  std::string data;
  std::optional<std::string> file_name;     // a file part when set
  std::optional<std::string> content_type;  // none: the form's default
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // A multipart/form-data body in place of `body`; its boundary is curl's.
  std::optional<std::vector<FormPart>> form;
  std::chrono::milliseconds timeout{0};  // 0: none
  bool follow_redirects = false;
  // A transfer that receives nothing for this long fails, however long it has run (0: never).
  std::chrono::milliseconds stall_timeout{0};
  // Streaming: called once the answer's status and headers are in, with the announced body
  // length when the server gave one; false abandons the exchange ("stopped").
  std::function<bool(long status, std::optional<std::uint64_t> content_length)> on_response;
  // Streaming: when set, the body goes here chunk by chunk instead of into the response; false
  // abandons the exchange ("stopped").
  std::function<bool(std::string_view chunk)> on_body;
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::string content_type;
  // Where a redirect that was not followed points (absolute); empty when the answer is none.
  std::string redirect_url;
};

// Any thread. An error is a transport failure ("Operation timed out after …", "stopped", …);
// any answer, whatever its status, is a response.
std::expected<HttpResponse, std::string> http_send(const HttpRequest& request,
                                                   std::stop_token stop = {});

// Whether the program may fetch `url`: an https address with a host, or, where the caller allows
// it (a test's server), plain http whose host is 127.0.0.1. The address is read as curl reads
// it, so that user information or an odd spelling cannot make another host look like these.
bool is_fetchable_address(std::string_view url, bool allow_loopback_http);

// "404 Not Found", or the number and "<unknown status code>" for one without a phrase.
std::string status_text(long status);

// Every byte a tab, a visible ASCII character, a space or a byte of 128 or more.
bool is_header_value(std::string_view text);

}  // namespace glimmerfold::platform
