// Arbitrary bytes as settings.json: the reader must end with a record or an error, never crash,
// hang or touch memory it does not own. Where nlohmann-json also parses the text, a record that
// the text reader accepts must decode alike from the parsed value.

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "infra/config/decoders.hpp"
#include "infra/json/text_record_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glimmerfold::infra::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto from_text =
      glimmerfold::infra::json::parse_record_text<glimmerfold::infra::config::AppConfig>(text);
  if (!from_text) {
    (void)from_text.error().to_string();
    return 0;
  }
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;  // e.g. 1e400 inside an unknown key's value
  auto from_value =
      glimmerfold::infra::json::decode_record_from_value<glimmerfold::infra::config::AppConfig>(
          value);
  if (!from_value || !(*from_value == *from_text)) std::abort();
  return 0;
}
