#pragma once
// Any JSON record as a JSON value, from its field table: what events carry and commands answer.
// The same rules as the text writer (record_writer.hpp): keys in declared order, absent
// optionals as null or left out where the table says so, texts that are not UTF-8 with U+FFFD
// for each byte (TextBytes::kMended) or left for the final dump to mend (kKept: the answers,
// which were always mended there). A map is an object of its keys in their order.
// Header only: the shell builds its events with it.

#include <nlohmann/json.hpp>
#include <string>
#include <type_traits>

#include "infra/json/record_fields.hpp"
#include "platform/events.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::json {

enum class TextBytes { kMended, kKept };

template <class M>
nlohmann::ordered_json to_json_value(const M& value, TextBytes texts = TextBytes::kMended) {
  if constexpr (std::is_same_v<M, std::string>) {
    return texts == TextBytes::kMended ? platform::utf8_lossy(value) : value;
  } else if constexpr (std::is_arithmetic_v<M>) {
    return value;
  } else if constexpr (IsOptional<M>::value) {
    return value ? to_json_value(*value, texts) : nlohmann::ordered_json(nullptr);
  } else if constexpr (IsVector<M>::value) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& element : value) list.push_back(to_json_value(element, texts));
    return list;
  } else if constexpr (IsMap<M>::value) {
    auto object = nlohmann::ordered_json::object();
    for (const auto& [key, element] : value)
      object[texts == TextBytes::kMended ? platform::utf8_lossy(key) : key] =
          to_json_value(element, texts);
    return object;
  } else {
    auto object = nlohmann::ordered_json::object();
    for_each_field<M>([&](const auto& f) {
      const auto& member = f.of(value);
      if constexpr (std::remove_cvref_t<decltype(f)>::kNullable) {
        if (!member && f.when_absent == WhenAbsent::kOmitKey) return;
      }
      object[std::string(f.key)] = to_json_value(member, texts);
    });
    return object;
  }
}

}  // namespace glimmerfold::infra::json

namespace glimmerfold::platform {

// A JSON record travels in its events as its field table writes it.
template <infra::json::JsonRecord Record>
struct EventPayload<Record> {
  static nlohmann::ordered_json json(const Record& record) {
    return infra::json::to_json_value(record);
  }
};

}  // namespace glimmerfold::platform
