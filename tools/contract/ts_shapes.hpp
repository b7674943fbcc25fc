#pragma once
// The interface's types of the back end's records, written from their field tables as data
// (infra/json/record_shape.hpp): every record a named object type, declared once where first met
// and referred to by name; numbers of every width are `number`, lists arrays, maps records of
// text keys, a text held to a few values their union, an optional either `T | null` or an
// optional key (where the writer leaves the key out). Declared with `type`, not `interface`, so
// that a record is assignable where any object is (`Record<string, unknown>`).

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <string>
#include <string_view>

#include "../generated_module.hpp"
#include "infra/json/record_shape.hpp"

namespace glimmerfold::tools {

// A key as TypeScript takes it: bare where it is an identifier, else a string literal.
inline std::string ts_key(std::string_view key) {
  const auto word = [](char c, bool first) {
    return c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (!first && c >= '0' && c <= '9');
  };
  bool plain = !key.empty();
  for (std::size_t i = 0; i < key.size(); ++i) plain = plain && word(key[i], i == 0);
  return plain ? std::string(key) : ts_string(key);
}

class TsTypes {
 public:
  // The type of a value of this shape.
  std::string type_of(const infra::json::Shape& shape,
                      const infra::json::ShapeField* field = nullptr) {
    std::string type = bare_type_of(shape, field);
    return shape.nullable ? type + " | null" : type;
  }

  // The text under `key` of the record `record` is one of the type `type` declared elsewhere in
  // the module (the notice codes of a notice), rather than any text. Before the record is met.
  void text_of_type(std::string_view record, std::string_view key, std::string type) {
    text_types_[std::string(record) + "." + std::string(key)] = std::move(type);
  }

  // The types declared so far, in the order they were met.
  const std::string& declarations() const { return declarations_; }

  // False when two records of one name had different fields.
  bool consistent() const { return consistent_; }

 private:
  std::string bare_type_of(const infra::json::Shape& shape, const infra::json::ShapeField* field) {
    using infra::json::FieldKind;
    switch (shape.kind) {
      case FieldKind::kFlag:
        return "boolean";
      case FieldKind::kText:
        if (field && !field->choices.empty()) {
          std::string values;
          for (auto value : field->choices)
            values += (values.empty() ? "" : " | ") + ts_string(value);
          return values;
        }
        return "string";
      case FieldKind::kU8:
      case FieldKind::kU16:
      case FieldKind::kU32:
      case FieldKind::kI32:
      case FieldKind::kU64:
      case FieldKind::kI64:
      case FieldKind::kF64:
        return "number";
      case FieldKind::kList: {
        const auto& element = shape.element.front();
        const std::string type = type_of(element);
        return element.nullable ? fmt::format("({})[]", type) : type + "[]";
      }
      case FieldKind::kMap:
        return fmt::format("Record<string, {}>", type_of(shape.element.front()));
      case FieldKind::kRecord:
        declare(shape);
        return std::string(shape.name);
    }
    return "unknown";
  }

  void declare(const infra::json::Shape& shape) {
    using infra::json::FieldKind;
    const std::string name(shape.name);
    // Marked before its fields are walked, so a record that holds itself ends.
    if (const auto seen = bodies_.find(name); seen != bodies_.end()) {
      if (!seen->second.empty() && seen->second != body_key(shape)) {
        std::fprintf(stderr, "two records are named %s\n", name.c_str());
        consistent_ = false;
      }
      return;
    }
    bodies_[name] = "";
    std::string body;
    for (const auto& field : shape.fields) {
      const bool left_out =
          field.shape.nullable && field.when_absent == infra::json::WhenAbsent::kOmitKey;
      const auto named = field.shape.kind == FieldKind::kText
                             ? text_types_.find(name + "." + std::string(field.key))
                             : text_types_.end();
      std::string type = named != text_types_.end() ? named->second
                         : left_out                 ? bare_type_of(field.shape, &field)
                                                    : type_of(field.shape, &field);
      if (named != text_types_.end() && field.shape.nullable && !left_out) type += " | null";
      body += fmt::format("  {}{}: {};\n", ts_key(field.key), left_out ? "?" : "", type);
    }
    bodies_[name] = body_key(shape);
    declarations_ += body.empty() ? fmt::format("export type {} = Record<string, never>;\n", name)
                                  : fmt::format("export type {} = {{\n{}}};\n", name, body);
  }

  // What tells two records apart: their keys and kinds, one level deep.
  static std::string body_key(const infra::json::Shape& shape) {
    std::string key;
    for (const auto& field : shape.fields)
      key += fmt::format("{}:{}:{}:{};", field.key, static_cast<int>(field.shape.kind),
                         field.shape.nullable, field.shape.name);
    return key;
  }

  std::map<std::string, std::string> bodies_;
  std::map<std::string, std::string> text_types_;
  std::string declarations_;
  bool consistent_ = true;
};

}  // namespace glimmerfold::tools
