// Arbitrary JSON as the `config` argument of set_settings: the decoders must end with a record
// or a message, never crash, hang or throw.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "commands/command_args.hpp"
#include "commands/settings_args.hpp"
#include "infra/config/decoders.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace glimmerfold::infra::config;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return 0;
  // The program's own decoding of set_settings' arguments.
  (void)glimmerfold::commands::decode_command_args<glimmerfold::commands::SetSettingsArgs>(
      "set_settings", glimmerfold::platform::CallArgs{nlohmann::json{{"config", value}}});
  (void)glimmerfold::infra::json::decode_value<std::vector<Plan>>(value);
  (void)glimmerfold::infra::json::decode_value<std::vector<SizeSpec>>(value);
  (void)glimmerfold::infra::json::decode_record_from_value<GifOption>(value);
  (void)glimmerfold::infra::json::decode_record_from_value<TiffOption>(value);
  return 0;
}
