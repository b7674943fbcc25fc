#pragma once
// The interface's checks of the back end's answers, as zod schemas written from the records'
// field tables as data (infra/json/record_shape.hpp): every record a named object check,
// declared once after the records it holds. A check drops the keys it does not know and fills
// a missing key the way the back end reads a record: with the field's missing-key value (an
// empty text or list, zero, false, null, a nested record at its own values where none is
// declared or it is computed), unless the table marks the key required there. Each check is
// held to the contract module's type of its record.

#include <fmt/format.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "../generated_module.hpp"
#include "./ts_shapes.hpp"
#include "infra/json/record_shape.hpp"

namespace glimmerfold::tools {

class AnswerChecks {
 public:
  // `types`: the name under which the contract module is imported, as "C".
  explicit AnswerChecks(std::string types) : types_(std::move(types)) {}

  // The check of a value of this shape (the answer's own or a list's element).
  std::string check_of(const infra::json::Shape& shape) {
    std::string check = bare_check_of(shape, nullptr);
    return shape.nullable ? check + ".nullable()" : check;
  }

  // The record checks declared so far, each after the records it holds.
  const std::string& declarations() const { return declarations_; }

 private:
  std::string bare_check_of(const infra::json::Shape& shape, const infra::json::ShapeField* field) {
    using infra::json::FieldKind;
    switch (shape.kind) {
      case FieldKind::kFlag:
        return "z.boolean()";
      case FieldKind::kText:
        if (field && !field->choices.empty()) {
          std::string values;
          for (auto value : field->choices)
            values += (values.empty() ? "" : ", ") + ts_string(value);
          return fmt::format("z.enum([{}])", values);
        }
        return "z.string()";
      case FieldKind::kU8:
      case FieldKind::kU16:
      case FieldKind::kU32:
      case FieldKind::kI32:
      case FieldKind::kU64:
      case FieldKind::kI64:
      case FieldKind::kF64:
        return "z.number()";
      case FieldKind::kList:
        return fmt::format("z.array({})", check_of(shape.element.front()));
      case FieldKind::kMap:
        return fmt::format("z.record(z.string(), {})", check_of(shape.element.front()));
      case FieldKind::kRecord:
        declare(shape);
        return check_name(shape.name);
    }
    return "z.unknown()";
  }

  // The check of one field of a record, with what fills the key when it is missing.
  std::string field_check(const infra::json::ShapeField& field) {
    using infra::json::FieldKind;
    const auto& shape = field.shape;
    const std::string check = bare_check_of(shape, &field);
    if (shape.nullable) {
      if (field.when_absent == infra::json::WhenAbsent::kOmitKey) return check + ".optional()";
      return check + (field.required ? ".nullable()" : ".nullable().default(null)");
    }
    if (field.required) return check;
    switch (shape.kind) {
      case FieldKind::kList:
        return check + ".default(() => [])";
      case FieldKind::kMap:
        return check + ".default(() => ({}))";
      case FieldKind::kRecord:
        // A record that cannot be made from nothing must be given.
        if (!fills_in(shape)) return check;
        return fmt::format("{}.default(() => {}.parse({{}}))", check, check_name(shape.name));
      default:
        break;
    }
    if (field.missing) return fmt::format("{}.default({})", check, field.missing->dump());
    // A computed default (the detected language): the kind's empty value, as the back end's
    // answer always carries the key.
    if (shape.kind == FieldKind::kFlag) return check + ".default(false)";
    if (shape.kind == FieldKind::kText) return check + ".default(\"\")";
    return check + ".default(0)";
  }

  // Whether a check of this record fills in every key of an empty object.
  static bool fills_in(const infra::json::Shape& shape) {
    for (const auto& field : shape.fields) {
      if (field.required) return false;
      if (field.shape.kind == infra::json::FieldKind::kRecord && !field.shape.nullable &&
          !fills_in(field.shape))
        return false;
    }
    return true;
  }

  static std::string check_name(std::string_view record) { return fmt::format("{}Check", record); }

  void declare(const infra::json::Shape& shape) {
    const std::string name(shape.name);
    if (!declared_.insert(name).second) return;
    std::string body;
    for (const auto& field : shape.fields)
      body += fmt::format("  {}: {},\n", ts_key(field.key), field_check(field));
    declarations_ +=
        fmt::format("export const {} = z.object({{{}{}}}) satisfies z.ZodType<{}.{}>;\n",
                    check_name(name), body.empty() ? "" : "\n", body, types_, name);
  }

  std::string types_;
  std::set<std::string> declared_;
  std::string declarations_;
};

}  // namespace glimmerfold::tools
