#pragma once
// The value met where a record field is read, as the text reader and the JSON value decoder
// both see it, with the rules by which each scalar field kind accepts or refuses it. Sharing
// them keeps the two readers' kinds, ranges and messages identical.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace glimmerfold::infra::json {

// A JSON number in the form it was written: an integer without fraction or exponent that fits
// 64 bits is kept exact; everything else (fraction, exponent, minus zero, beyond 64 bits) is a
// floating-point number.
struct Number {
  enum class Form : std::uint8_t { non_negative, negative, floating };
  Form form = Form::non_negative;
  std::uint64_t non_negative = 0;
  std::int64_t negative = 0;
  double floating = 0.0;

  static Number of_unsigned(std::uint64_t v) { return {Form::non_negative, v, 0, 0.0}; }
  static Number of_negative(std::int64_t v) { return {Form::negative, 0, v, 0.0}; }
  static Number of_float(double v) { return {Form::floating, 0, 0, v}; }
  double as_double() const;
};

// One value as met: scalars with their content; arrays and objects only by kind, since a
// value of the wrong kind is refused without being entered.
struct Found {
  enum class Kind : std::uint8_t { null, boolean, number, string, sequence, map };
  Kind kind = Kind::null;
  bool flag = false;
  Number number{};
  std::string_view text{};  // the decoded string, valid while the reader's buffer is
};

// The found part of "invalid type" and "invalid value" messages: "null", "boolean `true`",
// "integer `-1`", "floating point `144.0`", string "…", "sequence", "map".
std::string describe(const Found& found);
std::string describe_float(double value);
std::string describe_string(std::string_view text);

// "invalid type: {found}, expected {expected}".
std::string refuse_kind(const Found& found, std::string_view expected);

// Each returns the field's value or the message of its refusal. No kind is converted into
// another: only integers convert, to f64.
std::expected<bool, std::string> take_flag(const Found& found);
std::expected<std::string, std::string> take_text(const Found& found);
std::expected<double, std::string> take_f64(const Found& found);

template <class T>
std::expected<T, std::string> take_integer(const Found& found);

extern template std::expected<std::uint8_t, std::string> take_integer(const Found&);
extern template std::expected<std::uint16_t, std::string> take_integer(const Found&);
extern template std::expected<std::uint32_t, std::string> take_integer(const Found&);
extern template std::expected<std::uint64_t, std::string> take_integer(const Found&);
extern template std::expected<std::int32_t, std::string> take_integer(const Found&);
extern template std::expected<std::int64_t, std::string> take_integer(const Found&);

}  // namespace glimmerfold::infra::json
