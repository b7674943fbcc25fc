/*
 * Redirects are walked in a loop, one request per address, with the client's own redirect
 * following switched off. Two wrapper callbacks stand between the client and the caller's, sharing
 * one flag that opens only for an answer that is not a redirect. The loop ends with such an
 * answer, a redirect without a target, an error, or the hop limit.
 */
#include "infra/vision/engine_http.hpp"

#include <fmt/format.h>

namespace glimmerfold::infra::vision {
namespace {

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::expected<platform::HttpResponse, std::string> engine_get(const EngineSources& sources,
                                                              const EngineGet& get) {
  using Clock = std::chrono::steady_clock;
  // Fixed once before the loop, so slow hops use up one budget: with a 30 s timeout and 12 s spent
  // on the first hop, the second request gets at most 18 s.
  const auto deadline = Clock::now() + get.timeout;
  std::string url = get.url;
  for (int hop = 0;; ++hop) {
    if (auto allowed = check_engine_address(sources, url); !allowed)
      return std::unexpected(allowed.error());
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0)
      return std::unexpected(
          fmt::format("Operation timed out after {} milliseconds", get.timeout.count()));

    // A redirect's own body is dropped; the caller hears only the final answer.
    bool passing_on = false;
    platform::HttpRequest request;
    request.url = url;
    request.headers = {{"User-Agent", std::string(kEngineUserAgent)}, {"Referer", sources.referer}};
    request.timeout = left;
    request.follow_redirects = false;
    request.on_response = [&](long status, std::optional<std::uint64_t> length) {
      if (is_redirect(status)) return true;
      passing_on = true;
      return get.on_response ? get.on_response(status, length) : true;
    };
    request.on_body = [&](std::string_view chunk) {
      if (!passing_on) return true;
      return get.on_body ? get.on_body(chunk) : true;
    };
    auto response = platform::http_send(request);
    if (!response) return response;
    if (!is_redirect(response->status)) return response;
    if (response->redirect_url.empty()) {
      // A redirect status without a Location: the final answer after all.
      if (get.on_response && !get.on_response(response->status, std::nullopt))
        return std::unexpected(std::string("stopped"));
      return response;
    }
    // hop counts from 0: redirects at hops 0 to 9 are followed, and one at hop 10, the eleventh
    // answer, is the error.
    if (hop >= kMaxRedirects)
      return std::unexpected(fmt::format("Maximum ({}) redirects followed", kMaxRedirects));
    url = std::move(response->redirect_url);
  }
}

}  // namespace glimmerfold::infra::vision
