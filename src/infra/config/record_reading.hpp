#pragma once
// What the settings text reader and the JSON value decoder share beyond the field tables of
// fields.hpp: which fields a reading has given, and filling the others with their missing-key
// values once the record has ended (computed ones, such as the detected language, only then).

#include <bitset>
#include <cstddef>

#include "infra/config/fields.hpp"

namespace glimmerfold::infra::config {

template <SettingsRecord R>
using GivenFields = std::bitset<field_count<R>>;

template <SettingsRecord R>
void fill_fields_not_given(R& out, const GivenFields<R>& given) {
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (!given[i]) f.of(out) = f.missing_value();
    ++i;
  });
}

}  // namespace glimmerfold::infra::config
