#pragma once
// The field tables that drive every JSON record reader and writer: key as written, member,
// kind, missing-key value, fresh value where it differs, alias and how an absent optional is
// written. A record type takes part by specialising RecordInfo (the settings records do so in
// infra/json/record_fields.hpp); the writer, the text reader and the value decoder then need
// nothing else.
//
// Use:
//   RecordInfo<R>::kName            "SizeSpec" (error texts say "struct " + name)
//   RecordInfo<R>::kFields          std::tuple of Field<R, M>, in declared order
//   for_each_field<R>(f)            f(field) for every field, in order
//   visit_field<R>(i, f)            f(field i), i < field_count<R>
//   match_key<R>(key)               position of the field a key (or alias) names, or nullopt
//   fill_missing_values(r)          every field of r at its missing-key value
//   fill_fresh_values(r)            every field of r at its fresh value
//   missing_value_of(&R::m)         the missing-key value of one member
//   Field::kind, Field::kNullable   kind of the value (optional stripped), whether null reads
//   shape_of<M>() (record_shape.hpp) the table as data, for the interface's generated types and
//                                   answer checks
//   expected_text<M>()              "a boolean", "u16", "a sequence", "struct Plan", ...

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace glimmerfold::infra::json {

// Specialised for every record type read or written as JSON: kName and kFields.
template <class R>
struct RecordInfo;

template <class T>
concept JsonRecord = requires {
  RecordInfo<T>::kName;
  RecordInfo<T>::kFields;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
  using value_type = T;
};
template <class T>
struct IsMap : std::false_type {};
template <class V, class Less>
struct IsMap<std::map<std::string, V, Less>> : std::true_type {
  using value_type = V;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using value_type = T;
};

// The value kind of a member; std::optional is stripped (see Field::kNullable). A map (text keys)
// is written only, never read.
enum class FieldKind {
  kFlag,
  kText,
  kU8,
  kU16,
  kU32,
  kI32,
  kU64,
  kI64,
  kF64,
  kRecord,
  kList,
  kMap
};

template <class M>
constexpr FieldKind kind_of() {
  if constexpr (IsOptional<M>::value) {
    return kind_of<typename IsOptional<M>::value_type>();
  } else if constexpr (std::is_same_v<M, bool>) {
    return FieldKind::kFlag;
  } else if constexpr (std::is_same_v<M, std::string>) {
    return FieldKind::kText;
  } else if constexpr (std::is_same_v<M, std::uint8_t>) {
    return FieldKind::kU8;
  } else if constexpr (std::is_same_v<M, std::uint16_t>) {
    return FieldKind::kU16;
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return FieldKind::kU32;
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return FieldKind::kI32;
  } else if constexpr (std::is_same_v<M, std::uint64_t>) {
    return FieldKind::kU64;
  } else if constexpr (std::is_same_v<M, std::int64_t>) {
    return FieldKind::kI64;
  } else if constexpr (std::is_same_v<M, double>) {
    return FieldKind::kF64;
  } else if constexpr (IsVector<M>::value) {
    return FieldKind::kList;
  } else if constexpr (IsMap<M>::value) {
    return FieldKind::kMap;
  } else {
    static_assert(JsonRecord<M>, "member of no JSON record kind");
    return FieldKind::kRecord;
  }
}

// The expected part of an "invalid type"/"invalid value" message for a value of type M
// (optional stripped).
template <class M>
std::string expected_text() {
  if constexpr (IsOptional<M>::value) {
    return expected_text<typename IsOptional<M>::value_type>();
  } else {
    constexpr FieldKind kind = kind_of<M>();
    switch (kind) {
      case FieldKind::kFlag:
        return "a boolean";
      case FieldKind::kText:
        return "a string";
      case FieldKind::kU8:
        return "u8";
      case FieldKind::kU16:
        return "u16";
      case FieldKind::kU32:
        return "u32";
      case FieldKind::kI32:
        return "i32";
      case FieldKind::kU64:
        return "u64";
      case FieldKind::kI64:
        return "i64";
      case FieldKind::kF64:
        return "f64";
      case FieldKind::kList:
        return "a sequence";
      case FieldKind::kMap:
        return "a map";
      case FieldKind::kRecord:
        break;
    }
    if constexpr (kind == FieldKind::kRecord) {
      return "struct " + std::string(RecordInfo<M>::kName);
    } else {
      return {};
    }
  }
}

// A field's default: a constant for numbers, flags and texts, or a function that computes it
// (for instance the detected language); when neither is given, the value-initialised M
// (empty text or list, absent optional, a nested record's own defaults).
template <class M>
struct FieldDefault {
  constexpr FieldDefault() = default;
  constexpr FieldDefault(M (*make_fn)()) : make(make_fn) {}
  M get() const { return make ? make() : M{}; }
  M (*make)() = nullptr;
};

template <class M>
requires std::is_arithmetic_v<M>
struct FieldDefault<M> {
  constexpr FieldDefault() = default;
  template <class V>
  requires std::is_arithmetic_v<V>
  constexpr FieldDefault(V v) : value(static_cast<M>(v)) {}
  M get() const { return value; }
  M value{};
};

template <>
struct FieldDefault<std::string> {
  constexpr FieldDefault() = default;
  constexpr FieldDefault(const char* literal) : text(literal) {}
  constexpr FieldDefault(std::string_view literal) : text(literal) {}
  constexpr FieldDefault(std::string (*make_fn)()) : make(make_fn) {}
  std::string get() const { return make ? make() : std::string(text); }
  std::string_view text{};
  std::string (*make)() = nullptr;
};

// How an absent optional member is written: as null (the settings record, allowedTools) or not
// at all (the sides of a SizeSpec).
enum class WhenAbsent { kWriteNull, kOmitKey };

template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;
  static constexpr FieldKind kind = kind_of<M>();
  static constexpr bool kNullable = IsOptional<M>::value;

  std::string_view key;
  M R::*member;
  FieldDefault<M> missing{};
  FieldDefault<M> fresh{};
  bool fresh_differs = false;
  std::string_view alias{};  // a second key read as this field; never written
  WhenAbsent when_absent = WhenAbsent::kWriteNull;
  // The interface's check of an answer fills a missing key with `missing`, unless the key is
  // required there; a text may be held to a few values there.
  bool required = false;
  std::span<const std::string_view> choices{};

  // The value of this field in a freshly built record, where it differs from `missing`.
  constexpr Field with_fresh(FieldDefault<M> value) const {
    Field copy = *this;
    copy.fresh = value;
    copy.fresh_differs = true;
    return copy;
  }
  constexpr Field with_alias(std::string_view second_key) const {
    Field copy = *this;
    copy.alias = second_key;
    return copy;
  }
  constexpr Field omitted_when_absent() const {
    Field copy = *this;
    copy.when_absent = WhenAbsent::kOmitKey;
    return copy;
  }
  // The interface refuses an answer without this key rather than filling it in.
  constexpr Field required_in_answers() const {
    Field copy = *this;
    copy.required = true;
    return copy;
  }
  // The interface refuses an answer whose text is none of these.
  constexpr Field one_of(std::span<const std::string_view> values) const {
    Field copy = *this;
    copy.choices = values;
    return copy;
  }

  constexpr bool matches(std::string_view k) const {
    return k == key || (!alias.empty() && k == alias);
  }
  M missing_value() const { return missing.get(); }
  M fresh_value() const { return fresh_differs ? fresh.get() : missing.get(); }
  M& of(R& record) const { return record.*member; }
  const M& of(const R& record) const { return record.*member; }
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member,
                            std::type_identity_t<FieldDefault<M>> missing = {}) {
  return Field<R, M>{key, member, missing};
}

// A present record at its defaults (the fresh value of an optional record member).
template <class R>
std::optional<R> present_default() {
  return R{};
}

// ---------------------------------------------------------------------------------------------
// Walking a table.

template <JsonRecord R>
inline constexpr std::size_t field_count = std::tuple_size_v<decltype(RecordInfo<R>::kFields)>;

template <JsonRecord R, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... fields) { (f(fields), ...); }, RecordInfo<R>::kFields);
}

// Calls f with field `index` (which must be below field_count<R>) and returns what it returns;
// every field's call must return the same type.
template <JsonRecord R, class F>
decltype(auto) visit_field(std::size_t index, F&& f) {
  using Result = decltype(f(std::get<0>(RecordInfo<R>::kFields)));
  return [&]<std::size_t... I>(std::index_sequence<I...>)->Result {
    if constexpr (std::is_void_v<Result>) {
      ((I == index ? f(std::get<I>(RecordInfo<R>::kFields)) : void()), ...);
    } else {
      std::optional<Result> result;
      ((I == index ? (void)result.emplace(f(std::get<I>(RecordInfo<R>::kFields))) : void()), ...);
      return std::move(*result);
    }
  }
  (std::make_index_sequence<field_count<R>>{});
}

template <JsonRecord R>
constexpr std::optional<std::size_t> match_key(std::string_view key) {
  std::optional<std::size_t> found;
  std::size_t index = 0;
  for_each_field<R>([&](const auto& f) {
    if (!found && f.matches(key)) found = index;
    ++index;
  });
  return found;
}

template <JsonRecord R>
constexpr std::string_view field_key(std::size_t index) {
  std::string_view key;
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (i++ == index) key = f.key;
  });
  return key;
}

template <JsonRecord R>
void fill_missing_values(R& record) {
  for_each_field<R>([&](const auto& f) { f.of(record) = f.missing_value(); });
}

template <JsonRecord R>
void fill_fresh_values(R& record) {
  for_each_field<R>([&](const auto& f) { f.of(record) = f.fresh_value(); });
}

// The missing-key value of one member, looked up by its member pointer.
template <JsonRecord R, class M>
M missing_value_of(M R::*member) {
  std::optional<M> value;
  for_each_field<R>([&](const auto& f) {
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(f)>::Member, M>) {
      if (!value && f.member == member) value = f.missing_value();
    }
  });
  return std::move(*value);
}

// Which fields a reading has given, and filling the others with their missing-key values once
// the record has ended (computed ones, such as the detected language, only then). Shared by the
// text reader and the value decoder.
template <JsonRecord R>
using GivenFields = std::bitset<field_count<R>>;

template <JsonRecord R>
void fill_fields_not_given(R& out, const GivenFields<R>& given) {
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    if (!given[i]) f.of(out) = f.missing_value();
    ++i;
  });
}

}  // namespace glimmerfold::infra::json
