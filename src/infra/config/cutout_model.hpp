#pragma once
// The cut-out model setting: the two model names the cut-out engine knows, and the rule that
// turns any stored value into one of them. Settings read it when they load a plan; the engine's
// arguments follow it.

#include <string>
#include <string_view>

namespace glimmerfold::infra::config {

// "birefnet" for "general" or "birefnet" (compared exactly), else "birefnet_lite".
std::string normalize_cutout_model(std::string_view model);

}  // namespace glimmerfold::infra::config
