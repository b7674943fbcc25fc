/*
 * Reduces any stored cut-out model name to one of two names.
 */
#include "infra/config/cutout_model.hpp"

namespace glimmerfold::infra::config {

std::string normalize_cutout_model(std::string_view model) {
  return model == "general" || model == "birefnet" ? "birefnet" : "birefnet_lite";
}

}  // namespace glimmerfold::infra::config
