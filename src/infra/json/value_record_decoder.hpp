#pragma once
// Decoding JSON records from parsed JSON values by the same field tables and kind rules as the
// text reader (text_record_reader.hpp): object entries in ascending byte order of their keys
// (the order of nlohmann::json's object), arrays by position. Messages carry no position.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "infra/json/read_error.hpp"
#include "infra/json/record_fields.hpp"
#include "infra/json/value_found.hpp"

namespace glimmerfold::infra::json {

template <class T>
using DecodeResult = std::expected<T, std::string>;

// The value as the kind rules see it; a string's text stays in `value`.
Found found_of(const nlohmann::json& value);

template <class T>
DecodeResult<void> decode_json_value(const nlohmann::json& value, T& out);

namespace value_detail {

template <class T, class Take>
DecodeResult<void> decode_scalar(const nlohmann::json& value, T& out, Take take) {
  auto taken = take(found_of(value));
  if (!taken) return std::unexpected(std::move(taken.error()));
  out = std::move(*taken);
  return {};
}

template <JsonRecord R>
DecodeResult<void> decode_field(const nlohmann::json& value, R& out, std::size_t position) {
  return visit_field<R>(position, [&](const auto& field) -> DecodeResult<void> {
    return decode_json_value(value, out.*(field.member));
  });
}

}  // namespace value_detail

// A record from the entries of a JSON object, in the object's (ascending byte) order of keys.
template <JsonRecord R>
DecodeResult<R> decode_record_from_object(const nlohmann::json& object) {
  if (!object.is_object())
    return std::unexpected(refuse_kind(found_of(object), expected_text<R>()));
  R out{};
  GivenFields<R> given;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::optional<std::size_t> position = match_key<R>(it.key());
    if (!position) continue;  // a key of no field: its value is not looked at
    // Only an alias can name a field twice, since an object holds each key once.
    if (given[*position]) {
      return std::unexpected(duplicate_field_message(field_key<R>(*position)));
    }
    if (auto ok = value_detail::decode_field(it.value(), out, *position); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    given.set(*position);
  }
  fill_fields_not_given(out, given);
  return out;
}

// A record from the elements of a JSON array, fields by position in declared order.
template <JsonRecord R>
DecodeResult<R> decode_record_from_array(const nlohmann::json& array) {
  if (!array.is_array()) return std::unexpected(refuse_kind(found_of(array), expected_text<R>()));
  R out{};
  GivenFields<R> given;
  const std::size_t count = std::min(array.size(), field_count<R>);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto ok = value_detail::decode_field(array[i], out, i); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    given.set(i);
  }
  if (array.size() > field_count<R>) return std::unexpected(invalid_length_message(array.size()));
  fill_fields_not_given(out, given);
  return out;
}

// A record from an object or an array; any other kind names the record as expected.
template <JsonRecord R>
DecodeResult<R> decode_record_from_value(const nlohmann::json& value) {
  if (value.is_object()) return decode_record_from_object<R>(value);
  if (value.is_array()) return decode_record_from_array<R>(value);
  return std::unexpected(refuse_kind(found_of(value), expected_text<R>()));
}

// A list from the elements of a JSON array; the first failing element fails the list, and any
// other kind of value, null included, is refused.
template <class T>
DecodeResult<std::vector<T>> decode_list_elements(const nlohmann::json& array) {
  if (!array.is_array())
    return std::unexpected(refuse_kind(found_of(array), expected_text<std::vector<T>>()));
  std::vector<T> out;
  out.reserve(array.size());
  for (const auto& element : array) {
    T item{};
    if (auto ok = decode_json_value(element, item); !ok)
      return std::unexpected(std::move(ok.error()));
    out.push_back(std::move(item));
  }
  return out;
}

template <class T>
DecodeResult<void> decode_json_value(const nlohmann::json& value, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    return value_detail::decode_scalar(value, out, take_flag);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return value_detail::decode_scalar(value, out, take_text);
  } else if constexpr (std::is_same_v<T, double>) {
    return value_detail::decode_scalar(value, out, take_f64);
  } else if constexpr (std::is_integral_v<T>) {
    return value_detail::decode_scalar(value, out, take_integer<T>);
  } else if constexpr (IsOptional<T>::value) {
    if (value.is_null()) {
      out.reset();
      return {};
    }
    typename T::value_type inner{};
    if (auto ok = decode_json_value(value, inner); !ok) return ok;
    out = std::move(inner);
    return {};
  } else if constexpr (IsVector<T>::value) {
    auto list = decode_list_elements<typename T::value_type>(value);
    if (!list) return std::unexpected(std::move(list.error()));
    out = std::move(*list);
    return {};
  } else {
    auto record = decode_record_from_value<T>(value);
    if (!record) return std::unexpected(std::move(record.error()));
    out = std::move(*record);
    return {};
  }
}

// A value of any readable kind (record, list, optional, scalar) from any JSON value, without
// throwing: a record from an object or an array, a list only from an array, an optional also
// from null.
template <class T>
DecodeResult<T> decode_value(const nlohmann::json& value) {
  T out{};
  if (auto ok = decode_json_value(value, out); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}

}  // namespace glimmerfold::infra::json
