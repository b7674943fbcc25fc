#pragma once
// Writes any JSON record from its field table: keys in declared order, absent optionals as
// null (or left out where the table says so), compact (no white space) or in the pretty
// (settings.json) layout (two spaces per level, "key": value, empty lists "[]", no final line
// break).

#include <charconv>
#include <string>
#include <type_traits>

#include "infra/json/record_fields.hpp"
#include "infra/json/text.hpp"

namespace glimmerfold::infra::json {

namespace detail {

struct Emitter {
  std::string& out;
  bool pretty;
  int depth;

  void break_line(int level) {
    if (!pretty) return;
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  }
};

template <class M>
void emit_value(Emitter& e, const M& value);

template <JsonRecord R>
void emit_record(Emitter& e, const R& record) {
  e.out += '{';
  bool first = true;
  const int level = e.depth;
  for_each_field<R>([&](const auto& f) {
    const auto& member = f.of(record);
    if constexpr (std::remove_cvref_t<decltype(f)>::kNullable) {
      if (!member && f.when_absent == WhenAbsent::kOmitKey) return;
    }
    if (!first) e.out += ',';
    first = false;
    e.break_line(level + 1);
    append_json_string(e.out, f.key);
    e.out += e.pretty ? ": " : ":";
    e.depth = level + 1;
    emit_value(e, member);
    e.depth = level;
  });
  if (!first) e.break_line(level);
  e.out += '}';
}

template <class M>
void emit_value(Emitter& e, const M& value) {
  if constexpr (std::is_same_v<M, bool>) {
    e.out += value ? "true" : "false";
  } else if constexpr (std::is_integral_v<M>) {
    char buf[24];
    // Widened so that an 8-bit value is written as a number, not a character.
    using Wide = std::conditional_t<std::is_signed_v<M>, long long, unsigned long long>;
    const auto res = std::to_chars(buf, buf + sizeof buf, static_cast<Wide>(value));
    e.out.append(buf, res.ptr);
  } else if constexpr (std::is_floating_point_v<M>) {
    append_json_float(e.out, value);
  } else if constexpr (std::is_same_v<M, std::string>) {
    append_json_string(e.out, value);
  } else if constexpr (IsOptional<M>::value) {
    if (value) {
      emit_value(e, *value);
    } else {
      e.out += "null";
    }
  } else if constexpr (IsVector<M>::value) {
    if (value.empty()) {
      e.out += "[]";
      return;
    }
    const int level = e.depth;
    e.out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) e.out += ',';
      first = false;
      e.break_line(level + 1);
      e.depth = level + 1;
      emit_value(e, element);
      e.depth = level;
    }
    e.break_line(level);
    e.out += ']';
  } else {
    emit_record(e, value);
  }
}

}  // namespace detail

// Compact form of any record value (record, list, optional, scalar), appended to `out`.
template <class M>
void write_json(const M& value, std::string& out) {
  detail::Emitter e{out, false, 0};
  detail::emit_value(e, value);
}

// Pretty form at the writer's depth.
template <class M>
void write_json_pretty(const M& value, PrettyWriter& writer) {
  detail::Emitter e{writer.out, true, writer.depth};
  detail::emit_value(e, value);
}

// The compact form as a text of its own (what command results carry).
template <class M>
std::string write_json(const M& value) {
  std::string text;
  write_json(value, text);
  return text;
}

// The pretty form at depth 0 as a text of its own (the layout of settings.json).
template <class M>
std::string write_json_pretty(const M& value) {
  std::string text;
  PrettyWriter writer{text, 0};
  write_json_pretty(value, writer);
  return text;
}

}  // namespace glimmerfold::infra::json
