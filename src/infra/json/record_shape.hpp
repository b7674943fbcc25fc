#pragma once
// A value type's field tables as data: its kind, and for a record its name and fields, for a list
// its element. The build tools write the interface's types and answer checks from it, so that a
// key, a kind or a field that changes here changes there.

#include <optional>
#include <string_view>
#include <vector>

#include "infra/json/record_fields.hpp"

namespace glimmerfold::infra::json {

struct ShapeField;

struct Shape {
  FieldKind kind = FieldKind::kText;
  bool nullable = false;             // an optional: null, or absent (ShapeField::when_absent)
  std::string_view name{};           // records: RecordInfo::kName
  std::vector<ShapeField> fields{};  // records: in declared order
  std::vector<Shape> element{};      // lists: the one element shape
};

struct ShapeField {
  std::string_view key;
  Shape shape;
  WhenAbsent when_absent = WhenAbsent::kWriteNull;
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
    } else if constexpr (kind_of<M>() == FieldKind::kRecord) {
      shape.name = RecordInfo<M>::kName;
      for_each_field<M>([&](const auto& f) {
        using Member = typename std::remove_cvref_t<decltype(f)>::Member;
        shape.fields.push_back({f.key, shape_of<Member>(), f.when_absent});
      });
    }
    return shape;
  }
}

}  // namespace glimmerfold::infra::json
