/*
 * Translates a parsed nlohmann::json value into the Found that the shared kind rules judge.
 * Scalars carry their content, while arrays and objects carry only their kind.
 */
#include "infra/json/value_record_decoder.hpp"

#include <cstdint>

namespace glimmerfold::infra::json {

Found found_of(const nlohmann::json& value) {
  Found found;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      found.kind = Found::Kind::null;
      break;
    case nlohmann::json::value_t::boolean:
      found.kind = Found::Kind::boolean;
      found.flag = value.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      found.kind = Found::Kind::number;
      found.number = Number::of_unsigned(value.get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer: {
      // Values built in code may hold a non-negative integer in the signed form.
      const auto v = value.get<std::int64_t>();
      found.kind = Found::Kind::number;
      // The sign picks the form, not the stored type: a signed 5 left in the negative form would
      // be refused by take_integer for unsigned fields.
      found.number =
          v < 0 ? Number::of_negative(v) : Number::of_unsigned(static_cast<std::uint64_t>(v));
      break;
    }
    case nlohmann::json::value_t::number_float:
      found.kind = Found::Kind::number;
      found.number = Number::of_float(value.get<double>());
      break;
    case nlohmann::json::value_t::string:
      found.kind = Found::Kind::string;
      // Bound by reference, so no copy is made; the view dangles once the value is changed or
      // destroyed. decode_scalar uses it at once, and take_text copies it.
      found.text = value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::binary:
      found.kind = Found::Kind::sequence;
      break;
    case nlohmann::json::value_t::object:
      found.kind = Found::Kind::map;
      break;
  }
  return found;
}

}  // namespace glimmerfold::infra::json
