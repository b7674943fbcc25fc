/*
 * Carries feedback from a JSON argument to the service's answer, and prepares the options and page
 * of the window it is written in. A payload goes through read_feedback_payload, which checks shape
 * and types, then validate, which checks the allowed values, then post_feedback, which decodes the
 * pictures, builds the form and reads the reply. post_feedback does not call validate, so the
 * caller has to do that first. Window options come from JSON or from a query string, and both lead
 * to the same struct, from which title, query and page are made. The functions keep no state
 * between calls and report failures as text in std::expected.
 */
#include "feedback.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "dispatcher.hpp"
#include "infra/processor/image_container.hpp"
#include "platform/http_client.hpp"
#include "platform/text.hpp"

namespace glimmerfold::analytics {
namespace {

using nlohmann::json;

// The same four keys stand in kTypes below; a new kind must go into both, or the page and validate
// disagree.
constexpr std::array<std::string_view, 4> kKinds{"bug", "suggestion", "complaint", "other"};
// Compared exactly with the type the sender declares, so "image/jpg" or "IMAGE/PNG" is refused.
constexpr std::array<std::string_view, 4> kMediaTypes{"image/jpeg", "image/png", "image/webp",
                                                      "image/gif"};
// The longest base64 text whose bytes can still fit the picture limit.
constexpr std::size_t kMaxImageBase64 = (kMaxImageBytes + 2) / 3 * 4;

template <std::size_t N>
std::string joined(const std::array<std::string_view, N>& items) {
  return fmt::format("{}", fmt::join(items, ", "));
}

// Shared start of the errors about the payload's shape; validate words its own errors, about
// values, without it.
std::string unreadable(std::string_view detail) {
  return fmt::format("invalid args `payload` for command `submit_feedback`: {}", detail);
}

// A field of an object, or an element of the array form; null when absent.
const json* field(const json& record, std::string_view key, std::size_t index) {
  // Static, so that the pointer returned for an absent field stays valid; the other pointers live
  // only as long as `record`. Callers make sure beforehand that the record is an object or an
  // array.
  static const json kNull;
  if (record.is_array()) return index < record.size() ? &record[index] : &kNull;
  auto it = record.find(key);
  return it == record.end() ? &kNull : &*it;
}

std::expected<std::string, std::string> required_text(const json& record, std::string_view key,
                                                      std::size_t index) {
  const json* v = field(record, key, index);
  // An explicit null and an absent key both arrive here as null, so both are reported as missing.
  // An empty string passes.
  if (v->is_null()) return std::unexpected(unreadable(fmt::format("missing field `{}`", key)));
  if (!v->is_string())
    return std::unexpected(unreadable(fmt::format("`{}` must be a string", key)));
  return v->get<std::string>();
}

std::expected<FeedbackImage, std::string> read_image(const json& value) {
  if (!(value.is_object() || (value.is_array() && value.size() == 3)))
    return std::unexpected(unreadable("an image must be an object or an array of three"));
  FeedbackImage image;
  auto name = required_text(value, "name", 0);
  if (!name) return std::unexpected(name.error());
  auto type = required_text(value, "contentType", 1);
  if (!type) return std::unexpected(type.error());
  auto data = required_text(value, "data", 2);
  if (!data) return std::unexpected(data.error());
  return FeedbackImage{std::move(*name), std::move(*type), std::move(*data)};
}

// Gives the symbol's six-bit value, for example 26 for 'a' and 52 for '0'. The -1 also covers '='
// and the URL-safe '-' and '_', so decode_base64 has to deal with padding itself.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Content is counted in code points, as the service counts it.
std::size_t code_points(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9: C3 counts, A9
  // does not, which makes one.
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The media type that the leading bytes show, none for anything but the four picture formats.
std::optional<std::string_view> picture_media_type(std::string_view b) {
  namespace formats = infra::processor::formats;
  // The result is compared with the four accepted formats, so anything else the sniffer may report
  // still ends as nullopt.
  const auto format = infra::processor::sniff(b);
  for (const auto& picture : {formats::jpeg, formats::png, formats::gif, formats::webp})
    if (format == picture) return format.mime();
  return std::nullopt;
}

}  // namespace

// Accepts both forms through field(), which looks up by key in an object and by position in an
// array. The indexes 0 to 5 are therefore part of the format, and an array must have exactly six
// elements, with null for an optional one left out. The first bad field ends the reading.
std::expected<FeedbackPayload, std::string> read_feedback_payload(const json& value) {
  if (!(value.is_object() || (value.is_array() && value.size() == 6)))
    return std::unexpected(unreadable("expected an object or an array of six fields"));
  FeedbackPayload payload;
  auto type = required_text(value, "type", 0);
  if (!type) return std::unexpected(type.error());
  payload.type = std::move(*type);
  auto content = required_text(value, "content", 1);
  if (!content) return std::unexpected(content.error());
  payload.content = std::move(*content);
  if (const json* contact = field(value, "contact", 2); !contact->is_null()) {
    if (!contact->is_string()) return std::unexpected(unreadable("`contact` must be a string"));
    payload.contact = contact->get<std::string>();
  }
  if (const json* rating = field(value, "rating", 3); !rating->is_null()) {
    // The range is that of the uint8_t it is stored in; 0 and 6 to 255 pass here and are refused
    // by validate. An unsigned value above the int64 range turns negative in the conversion, so it
    // fails the first comparison. 5.0 is a float and is refused too.
    if (!rating->is_number_integer() || rating->get<std::int64_t>() < 0 ||
        rating->get<std::int64_t>() > 255)
      return std::unexpected(unreadable("`rating` must be an integer from 0 to 255"));
    payload.rating = static_cast<std::uint8_t>(rating->get<std::int64_t>());
  }
  // Any JSON type is taken; feedback_context_json later ignores a context that is not an object.
  if (const json* context = field(value, "context", 4); !context->is_null())
    payload.context = *context;
  if (const json* images = field(value, "images", 5); !images->is_null()) {
    if (!images->is_array()) return std::unexpected(unreadable("`images` must be a list"));
    payload.images.emplace();
    for (const auto& item : *images) {
      auto image = read_image(item);
      if (!image) return std::unexpected(image.error());
      payload.images->push_back(std::move(*image));
    }
  }
  return payload;
}

// Stops at the first broken rule. Pictures are checked here only by number and declared type;
// their data is first looked at in decode_feedback_image.
std::expected<void, std::string> validate(const FeedbackPayload& payload) {
  if (std::ranges::find(kKinds, payload.type) == kKinds.end())
    return std::unexpected(fmt::format("Invalid feedback type '{}'. Allowed values: {}",
                                       payload.type, joined(kKinds)));
  // Code points, not bytes: 5000 Chinese characters take 15000 bytes and still pass.
  const auto length = code_points(payload.content);
  if (length < 1 || length > kMaxContentChars)
    return std::unexpected(
        fmt::format("Content must be between 1 and {} characters", kMaxContentChars));
  if (payload.rating && (*payload.rating < 1 || *payload.rating > 5))
    return std::unexpected(std::string("Rating must be between 1 and 5"));
  if (!payload.images) return {};
  if (payload.images->size() > kMaxImages)
    return std::unexpected(fmt::format("Maximum {} images allowed", kMaxImages));
  for (const auto& image : *payload.images)
    if (std::ranges::find(kMediaTypes, image.content_type) == kMediaTypes.end())
      return std::unexpected(fmt::format("Image '{}' has unsupported type '{}'. Allowed: {}",
                                         image.name, image.content_type, joined(kMediaTypes)));
  return {};
}

// Decodes strictly: whitespace, missing padding and surplus padding are errors. `symbols` is the
// number of characters before the first '=', and from there on nothing but '=' may follow. Empty
// text gives empty bytes.
std::expected<std::string, std::string> decode_base64(std::string_view text) {
  std::size_t symbols = text.find('=');
  if (symbols == std::string_view::npos) symbols = text.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool ok = i < symbols ? base64_value(c) >= 0 : c == '=';
    if (!ok) return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", c, i));
  }
  // One symbol left over holds only six bits, too few for a byte, so no padding could complete it.
  if (symbols % 4 == 1) return std::unexpected(fmt::format("Invalid input length: {}", symbols));
  const std::size_t padding = text.size() - symbols;
  // The outer % 4 turns 4 into 0 for full groups: 6 symbols need 2 signs, 7 need 1, 8 need none.
  if (padding != (4 - symbols % 4) % 4) return std::unexpected(std::string("Invalid padding"));
  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  // Each symbol adds six bits and a byte is taken out as soon as eight are waiting; used bits stay
  // in `acc` and shift out at the top. "TWE=" is 19, 22, 4: after the second symbol 12 bits give
  // 'M' and leave 4, after the third 10 bits give 'a' and leave 2, both zero. "TWF=" would leave
  // 01 and is refused below.
  for (std::size_t i = 0; i < symbols; ++i) {
    acc =
        (acc << 6) | static_cast<std::uint32_t>(base64_value(static_cast<unsigned char>(text[i])));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Bits of the last symbol that carry no byte must be zero, or two texts would give one picture.
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0)
    return std::unexpected(fmt::format("Invalid last symbol {}, offset {}.",
                                       static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
  return out;
}

// Splits at both kinds of slash, whatever the platform, and drops empty and "." parts.
// "C:\shots\a.png" gives "a.png", "shots/" gives "shots", while "C:", "shots/.." and "" give
// "image".
std::string feedback_file_name(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the end, so that the end closes the last part like a separator.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '/' && name[i] != '\\') continue;
    auto part = name.substr(start, i - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = i + 1;
  }
  // A drive ("C:") is no component.
  if (!parts.empty() && parts.front().size() == 2 && parts.front()[1] == ':')
    parts.erase(parts.begin());
  if (parts.empty() || parts.back() == "..") return "image";
  return std::string(parts.back());
}

std::expected<DecodedFeedbackImage, std::string> decode_feedback_image(const FeedbackImage& image) {
  // Used twice: on the length of the text before decoding and on the exact byte count after it.
  const auto too_large = [&] {
    return std::unexpected(fmt::format("Image '{}' exceeds the maximum size of {} MB", image.name,
                                       kMaxImageBytes / (1024 * 1024)));
  };
  // Refused before decoding: a huge text would otherwise be decoded whole first.
  if (image.data.size() > kMaxImageBase64) return too_large();
  auto bytes = decode_base64(image.data);
  if (!bytes)
    return std::unexpected(
        fmt::format("Failed to decode image '{}': {}", image.name, bytes.error()));
  // The length check alone is not exact. Its bound is 6990508 characters, which without padding
  // decode to 5242881 bytes, one more than the limit.
  if (bytes->size() > kMaxImageBytes) return too_large();
  // The bytes say what the file is; its name and declared type are the sender's word.
  auto media = picture_media_type(*bytes);
  if (!media)
    return std::unexpected(
        fmt::format("Image '{}' is not a JPEG, PNG, WebP or GIF picture", image.name));
  return DecodedFeedbackImage{std::move(*bytes), std::string(*media),
                              feedback_file_name(image.name)};
}

json feedback_context_json(const std::optional<json>& context, const SystemProps& props,
                           const std::string& app_version) {
  // The system's facts go in first and the page's keys only fill gaps: a context of {"osName":
  // "x", "page": "home"} adds "page" and leaves osName as it was.
  json out = props.to_json(app_version);
  if (context && context->is_object())
    for (const auto& [key, value] : context->items())
      if (!out.contains(key)) out[key] = value;
  return out;
}

// Decodes all pictures before anything is sent, so one bad picture means no request at all.
// Transport errors, statuses outside 200 to 299 and unreadable replies each give a different
// message.
std::expected<FeedbackResponse, std::string> post_feedback(const EventDispatcher& dispatcher,
                                                           const FeedbackPayload& payload,
                                                           const SystemProps& props,
                                                           const std::string& app_version) {
  std::vector<platform::FormPart> form;
  // The last two members are file name and media type; text fields leave them empty and only
  // pictures set them.
  form.push_back({"type", payload.type, std::nullopt, std::nullopt});
  form.push_back({"content", payload.content, std::nullopt, std::nullopt});
  if (payload.contact) form.push_back({"contact", *payload.contact, std::nullopt, std::nullopt});
  if (payload.rating)
    form.push_back({"rating", std::to_string(*payload.rating), std::nullopt, std::nullopt});
  // Sent even when the payload has no context, since the system's facts are in it anyway.
  form.push_back({"context", feedback_context_json(payload.context, props, app_version).dump(),
                  std::nullopt, std::nullopt});
  if (payload.images)
    for (const auto& image : *payload.images) {
      // Each picture becomes its own part under the repeated name "images", with the media type
      // found in its bytes, not the declared one.
      auto decoded = decode_feedback_image(image);
      if (!decoded) return std::unexpected(decoded.error());
      form.push_back({"images", std::move(decoded->body), std::move(decoded->file_name),
                      std::move(decoded->media_type)});
    }
  platform::HttpRequest request;
  request.url = dispatcher.feedback_url();
  request.form = std::move(form);
  auto answer = dispatcher.send(std::move(request));
  if (!answer) return std::unexpected(fmt::format("Failed to submit feedback: {}", answer.error()));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(fmt::format("Feedback submission failed ({}): {}",
                                       platform::status_text(answer->status),
                                       platform::utf8_lossy(answer->body)));
  // With exceptions off, a parse failure gives a discarded value, which is not an object and so
  // ends in bad().
  const auto parsed = json::parse(answer->body, nullptr, false);
  const auto bad = [] {
    return std::unexpected(
        std::string("Failed to parse feedback response: error decoding response body"));
  };
  if (!parsed.is_object()) return bad();
  const auto id = parsed.find("id");
  const auto status = parsed.find("status");
  if (id == parsed.end() || status == parsed.end() || !id->is_number_integer() ||
      !status->is_string())
    return bad();
  // The parser keeps non-negative integers as unsigned 64-bit values. 9223372036854775808 would
  // come out negative from get<std::int64_t>(), so it is refused first.
  if (id->is_number_unsigned() && id->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return bad();
  return FeedbackResponse{id->get<std::int64_t>(), status->get<std::string>()};
}

// Null, or a null field, leaves the option unset, which later counts as English and light. Unlike
// parse_feedback_window_options, this reports an unknown value as an error.
std::expected<FeedbackWindowOptions, std::string> read_feedback_window_options(const json& value) {
  FeedbackWindowOptions options;
  if (value.is_null()) return options;
  const auto invalid = [](std::string_view detail) {
    return std::unexpected(
        fmt::format("invalid args `options` for command `open_feedback_window`: {}", detail));
  };
  if (!(value.is_object() || (value.is_array() && value.size() == 2)))
    return invalid("expected an object or an array of two");
  const json* locale = field(value, "locale", 0);
  if (!locale->is_null()) {
    // A JSON value of another type never equals a string, so a number or a list ends in the error
    // branch without a type check.
    if (*locale == "en")
      options.locale = FeedbackWindowLocale::en;
    else if (*locale == "zh")
      options.locale = FeedbackWindowLocale::zh;
    else
      return invalid("`locale` must be \"en\" or \"zh\"");
  }
  const json* theme = field(value, "theme", 1);
  if (!theme->is_null()) {
    if (*theme == "light")
      options.theme = FeedbackWindowTheme::light;
    else if (*theme == "dark")
      options.theme = FeedbackWindowTheme::dark;
    else
      return invalid("`theme` must be \"light\" or \"dark\"");
  }
  return options;
}

// Unknown keys are skipped and an unknown value clears the option. The last occurrence of a key
// wins, so "locale=zh&locale=fr" leaves the locale unset. Values are compared as written, with no
// percent-decoding.
FeedbackWindowOptions parse_feedback_window_options(std::string_view query) {
  FeedbackWindowOptions options;
  while (true) {
    const auto amp = query.find('&');
    // Without a further '&', `amp` is npos and substr takes all the rest; the same holds for `eq`
    // and the key. An empty query is thus one empty piece, and the loop ends after it.
    const auto piece = query.substr(0, amp);
    const auto eq = piece.find('=');
    const auto key = piece.substr(0, eq);
    const auto value = eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1);
    if (key == "locale")
      options.locale = value == "en"   ? std::optional(FeedbackWindowLocale::en)
                       : value == "zh" ? std::optional(FeedbackWindowLocale::zh)
                                       : std::nullopt;
    else if (key == "theme")
      options.theme = value == "light"  ? std::optional(FeedbackWindowTheme::light)
                      : value == "dark" ? std::optional(FeedbackWindowTheme::dark)
                                        : std::nullopt;
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return options;
}

namespace {

// An unset option equals no value, so it counts as English here and as light in dark().
bool chinese(const FeedbackWindowOptions& o) {
  return o.locale == FeedbackWindowLocale::zh;
}
bool dark(const FeedbackWindowOptions& o) {
  return o.theme == FeedbackWindowTheme::dark;
}

struct Label {
  std::string_view key, en, zh;
};

// The order here is the order in the page's JSON. The texts spell out the limits of
// kMaxContentChars, kMaxImages and kMaxImageBytes and have to change with them. {name} and
// {message} go to the page unfilled.
constexpr Label kLabels[] = {
    {"title", "Send Feedback", "发送反馈"},
    {"typeLabel", "Type", "类型"},
    {"ratingLabel", "Rating", "评分"},
    {"contactLabel", "Contact (optional)", "联系方式（可选）"},
    {"contactPlaceholder", "you@example.com", "you@example.com"},
    {"contentLabel", "Content", "内容"},
    {"contentPlaceholder", "Describe your feedback…", "请描述您的反馈…"},
    {"contentHint", "Up to 5,000 characters.", "最多 5,000 个字符。"},
    {"imagesLabel", "Screenshots (optional)", "截图（可选）"},
    {"imagesHint", "Up to 5 images, 5 MB each (JPEG, PNG, WebP, GIF).",
     "最多 5 张图片，每张 5 MB（JPEG、PNG、WebP、GIF）。"},
    {"cancel", "Cancel", "取消"},
    {"submit", "Submit", "提交"},
    {"submitting", "Submitting…", "提交中…"},
    {"success", "Thank you! Your feedback has been submitted.", "感谢您的反馈！"},
    {"removeImage", "Remove image", "删除图片"},
    {"chooseFiles", "Choose Files", "选择文件"},
    {"errorType", "Please select a feedback type.", "请选择反馈类型。"},
    {"errorContent", "Please enter feedback content.", "请输入反馈内容。"},
    {"errorContentLength", "Content must not exceed 5,000 characters.",
     "内容不能超过 5,000 个字符。"},
    {"errorImageCount", "Please select at most 5 images.", "最多选择 5 张图片。"},
    {"errorImageSize", "Image \"{name}\" exceeds 5 MB.", "图片 \"{name}\" 超过 5 MB。"},
    {"errorImageType", "Skipped non-image files: {name}", "已跳过非图片文件：{name}"},
    {"errorSubmit", "Failed to submit: {message}", "提交失败：{message}"},
};

constexpr Label kTypes[] = {
    {"bug", "Bug", "Bug"},
    {"suggestion", "Suggestion", "建议"},
    {"complaint", "Complaint", "投诉"},
    {"other", "Other", "其他"},
};

// The search goes on behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match at every step and the loop would not
// end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// Writes the defaults out, so unset options become "locale=en&theme=light";
// parse_feedback_window_options reads the result back.
std::string feedback_window_query(const FeedbackWindowOptions& options) {
  return fmt::format("locale={}&theme={}", chinese(options) ? "zh" : "en",
                     dark(options) ? "dark" : "light");
}

// Repeats the "title" entry of kLabels; the two must stay the same for window and page to agree.
std::string feedback_window_title(const FeedbackWindowOptions& options) {
  return chinese(options) ? "发送反馈" : "Send Feedback";
}

std::string feedback_page_config(const FeedbackWindowOptions& options) {
  const bool zh = chinese(options);
  nlohmann::ordered_json config;
  config["theme"] = dark(options) ? "dark" : "light";
  for (const auto& label : kLabels) config[std::string(label.key)] = zh ? label.zh : label.en;
  // The reference points into `config`, whose ordered object may move its members when a key is
  // added. Further top-level keys therefore belong before this line or after the loop.
  auto& types = config["types"] = nlohmann::ordered_json::object();
  for (const auto& label : kTypes) types[std::string(label.key)] = zh ? label.zh : label.en;
  // Non-ASCII stays UTF-8; the page reads it from a JSON data block.
  return config.dump();
}

std::expected<std::string, std::string> render_feedback_page(std::string_view page_template,
                                                             const FeedbackWindowOptions& options) {
  std::string config = feedback_page_config(options);
  // Inside the script element that holds it "</" would end it early; JSON allows "\/" for the
  // same text.
  replace_all(config, "</", "<\\/");
  std::string page(page_template);
  // Both values go in without HTML escaping, which works for the title because it is one of two
  // fixed texts free of markup. The config comes last, so its text is not searched for
  // placeholders. A template that lacks a placeholder is no error.
  replace_all(page, "{{title}}", feedback_window_title(options));
  replace_all(page, "{{config}}", config);
  return page;
}

}  // namespace glimmerfold::analytics
