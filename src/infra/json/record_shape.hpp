#pragma once
// A value type's field tables as data: its kind, and for a record its name and fields, for a list
// or a map its element. The build tools write the interface's types and answer checks from it, so
// that a key, a kind, a default or a field that changes here changes there.

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "infra/json/record_fields.hpp"
#include "infra/json/record_value.hpp"

namespace glimmerfold::infra::json {

struct ShapeField;

struct Shape {
  FieldKind kind = FieldKind::kText;
  bool nullable = false;             // an optional: null, or absent (ShapeField::when_absent)
  std::string_view name{};           // records: RecordInfo::kName
  std::vector<ShapeField> fields{};  // records: in declared order
  std::vector<Shape> element{};      // lists and maps: the one element shape
};

struct ShapeField {
  std::string_view key;
  Shape shape;
  WhenAbsent when_absent = WhenAbsent::kWriteNull;
  // The missing-key value of a flag, number or text as JSON; none where it is computed when the
  // record is read (the detected language) or where the kind has no constant (records, lists).
  std::optional<nlohmann::ordered_json> missing{};
  bool required = false;
  std::vector<std::string_view> choices{};
};

template <class M>
Shape shape_of() {
  if constexpr (IsOptional<M>::value) {
    Shape shape = shape_of<typename IsOptional<M>::value_type>();
    shape.nullable = true;
    return shape;
  } else {
    Shape shape{.kind = kind_of<M>()};
    if constexpr (IsVector<M>::value) {
      shape.element.push_back(shape_of<typename IsVector<M>::value_type>());
    } else if constexpr (IsMap<M>::value) {
      shape.element.push_back(shape_of<typename IsMap<M>::value_type>());
    } else if constexpr (kind_of<M>() == FieldKind::kRecord) {
      shape.name = RecordInfo<M>::kName;
      for_each_field<M>([&](const auto& f) {
        using Member = typename std::remove_cvref_t<decltype(f)>::Member;
        ShapeField field{.key = f.key,
                         .shape = shape_of<Member>(),
                         .when_absent = f.when_absent,
                         .required = f.required,
                         .choices = {f.choices.begin(), f.choices.end()}};
        if constexpr (std::is_arithmetic_v<Member>) {
          field.missing = to_json_value(f.missing.get());
        } else if constexpr (std::is_same_v<Member, std::string>) {
          if (!f.missing.make) field.missing = to_json_value(f.missing.get());
        }
        shape.fields.push_back(std::move(field));
      });
    }
    return shape;
  }
}

}  // namespace glimmerfold::infra::json
