#pragma once
// The feedback form: the payload as the page sends it, its checks, the pictures' decoding, the
// multipart request to the service, and the feedback window's options and page.

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system_props.hpp"

namespace glimmerfold::analytics {

inline constexpr std::size_t kMaxContentChars = 5000;
inline constexpr std::size_t kMaxImages = 5;
inline constexpr std::size_t kMaxImageBytes = 5 * 1024 * 1024;
inline constexpr std::string_view kFeedbackWindowLabel = "feedback-window";

struct FeedbackImage {
  std::string name;
  std::string content_type;  // "contentType"
  std::string data;          // base64, no data-URL prefix
};

struct FeedbackPayload {
  std::string type{};
  std::string content{};
  std::optional<std::string> contact{};
  std::optional<std::uint8_t> rating{};
  std::optional<nlohmann::json> context{};
  std::optional<std::vector<FeedbackImage>> images{};
};

struct FeedbackResponse {
  std::int64_t id = 0;
  std::string status;
  nlohmann::ordered_json to_json() const { return {{"id", id}, {"status", status}}; }
};

struct DecodedFeedbackImage {
  std::string body;
  std::string media_type;
  std::string file_name;
};

// From the command's argument: an object (unknown keys skipped, null for absent) or an array of
// all fields in order. The error names what is wrong.
std::expected<FeedbackPayload, std::string> read_feedback_payload(const nlohmann::json& value);

std::expected<void, std::string> validate(const FeedbackPayload& payload);
std::expected<DecodedFeedbackImage, std::string> decode_feedback_image(const FeedbackImage& image);
// Standard alphabet, canonical "=" padding; the error is the decoder's detail.
std::expected<std::string, std::string> decode_base64(std::string_view text);
// The last component of a Windows or POSIX path; "image" when there is none.
std::string feedback_file_name(std::string_view name);
nlohmann::json feedback_context_json(const std::optional<nlohmann::json>& context,
                                     const SystemProps& props, const std::string& app_version);

class EventDispatcher;
// Builds the form and posts it to the dispatcher's feedback address.
std::expected<FeedbackResponse, std::string> post_feedback(const EventDispatcher& dispatcher,
                                                           const FeedbackPayload& payload,
                                                           const SystemProps& props,
                                                           const std::string& app_version);

enum class FeedbackWindowLocale { en, zh };
enum class FeedbackWindowTheme { light, dark };

struct FeedbackWindowOptions {
  std::optional<FeedbackWindowLocale> locale;
  std::optional<FeedbackWindowTheme> theme;
};

// "options" of open_feedback_window: an object, an array of two, or null.
std::expected<FeedbackWindowOptions, std::string> read_feedback_window_options(
    const nlohmann::json& value);
// The query of the page's address; never fails.
FeedbackWindowOptions parse_feedback_window_options(std::string_view query);
// "locale=en&theme=light"
std::string feedback_window_query(const FeedbackWindowOptions& options);
std::string feedback_window_title(const FeedbackWindowOptions& options);
// The page template with its title and label table put in.
std::expected<std::string, std::string> render_feedback_page(std::string_view page_template,
                                                             const FeedbackWindowOptions& options);
// The label table, compact, keys in the page's order.
std::string feedback_page_config(const FeedbackWindowOptions& options);

}  // namespace glimmerfold::analytics
