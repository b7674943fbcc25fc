#pragma once
// Settings records from parsed JSON values: the settings field tables (fields.hpp) with the
// generic value decoder (infra/json/value_record_decoder.hpp). The set_settings `config`
// argument is decoded with the other command arguments (commands/command_args.hpp). A failure
// leaves nothing.

#include <nlohmann/json.hpp>

#include "infra/config/app_config.hpp"
#include "infra/config/fields.hpp"
#include "infra/json/value_record_decoder.hpp"
