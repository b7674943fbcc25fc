#pragma once
// The `config` argument of set_settings, decoded by the settings field tables (fields.hpp) with
// the generic value decoder (infra/json/value_record_decoder.hpp), which every other reader of
// settings records from parsed JSON calls directly. A failure leaves nothing.

#include <nlohmann/json.hpp>

#include "infra/config/app_config.hpp"
#include "infra/config/fields.hpp"
#include "infra/json/value_record_decoder.hpp"

namespace glimmerfold::infra::config {

// The `config` argument of one set_settings call, given the call's argument object. A failure
// reads "invalid args `config` for command `set_settings`: {detail}".
json::DecodeResult<AppConfig> decode_set_settings_config_arg(const nlohmann::json& args);

}  // namespace glimmerfold::infra::config
