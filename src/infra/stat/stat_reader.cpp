// Reading stats.json: the statistics records over the settings text cursor, with their own rules
// (three required counters, a map of formats whose repeated names replace each other).
#include <fmt/format.h>

#include <bitset>
#include <limits>

#include "infra/json/text_cursor.hpp"
#include "infra/json/value_found.hpp"
#include "infra/stat/stat.hpp"

namespace glimmerfold::infra::stat {
namespace {

using json::Found;
using json::ReadError;
using json::ReadResult;
using json::TextCursor;

constexpr std::string_view kStatName = "struct Stat";
constexpr std::string_view kFormatStatName = "struct FormatStat";

ReadResult<void> fail(const TextCursor& c, std::string message) {
  return std::unexpected(c.error_here(std::move(message)));
}

// A counter: an integer in the signed 64-bit range, nothing else. Errors point at the value.
ReadResult<std::int64_t> read_i64(TextCursor& c) {
  c.skip_whitespace();
  const auto at = c.offset();
  auto found = c.read_found();
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->kind == Found::Kind::number) {
    const auto& n = found->number;
    if (n.form == json::Number::Form::negative) return n.negative;
    if (n.form == json::Number::Form::non_negative) {
      if (n.non_negative <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n.non_negative);
      return std::unexpected(
          c.error_at(at, json::invalid_value_message(json::describe(*found), "i64")));
    }
  }
  return std::unexpected(c.error_at(at, json::refuse_kind(*found, "i64")));
}

// Before a record or map: the next value must be an object (or, with `arrays`, an array);
// anything else is refused by its kind. Returns the opening bracket, which is taken.
ReadResult<char> open_record(TextCursor& c, std::string_view expected, bool arrays) {
  c.skip_whitespace();
  const auto at = c.offset();
  auto found = c.read_found();
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->kind == Found::Kind::map || (arrays && found->kind == Found::Kind::sequence)) {
    const char bracket = c.peek();
    c.advance();
    return bracket;
  }
  return std::unexpected(c.error_at(at, json::refuse_kind(*found, expected)));
}

// The members of an object whose '{' is taken, up to and with its '}'. For each key,
// `check(key)` runs before the ':' and `value(key)` with the cursor before the value.
template <typename Check, typename Value>
ReadResult<void> read_members(TextCursor& c, Check check, Value value) {
  for (bool first = true;; first = false) {
    c.skip_whitespace();
    if (c.at_end()) return fail(c, "EOF while parsing an object");
    if (c.peek() == '}') {
      c.advance();
      return {};
    }
    if (!first) {
      if (c.peek() != ',') return fail(c, "expected `,` or `}`");
      c.advance();
      c.skip_whitespace();
      if (c.at_end()) return fail(c, "EOF while parsing a value");
      if (c.peek() == '}') return fail(c, "trailing comma");
    }
    if (c.peek() != '"') return fail(c, "key must be a string");
    auto key_view = c.read_string();
    if (!key_view) return std::unexpected(std::move(key_view.error()));
    std::string key(*key_view);
    if (auto ok = check(key); !ok) return ok;
    c.skip_whitespace();
    if (c.at_end()) return fail(c, "EOF while parsing an object");
    if (c.peek() != ':') return fail(c, "expected `:`");
    c.advance();
    if (auto ok = value(key); !ok) return ok;
  }
}

// The elements of an array whose '[' is taken, read as `fields` fields by position, up to and
// with its ']'. Returns how many elements there were.
template <typename Element>
ReadResult<std::size_t> read_elements(TextCursor& c, std::size_t fields, Element element) {
  std::size_t read = 0;
  for (; read < fields; ++read) {
    c.skip_whitespace();
    if (c.at_end()) return std::unexpected(c.error_here("EOF while parsing a list"));
    if (c.peek() == ']') break;
    if (read > 0) {
      if (c.peek() != ',') return std::unexpected(c.error_here("expected `,` or `]`"));
      c.advance();
      c.skip_whitespace();
      if (c.at_end()) return std::unexpected(c.error_here("EOF while parsing a value"));
      if (c.peek() == ']') return std::unexpected(c.error_here("trailing comma"));
    }
    if (auto ok = element(read); !ok) return std::unexpected(std::move(ok.error()));
  }
  c.skip_whitespace();
  if (c.at_end()) return std::unexpected(c.error_here("EOF while parsing a list"));
  if (c.peek() == ',') {
    c.advance();
    c.skip_whitespace();
    if (!c.at_end() && c.peek() == ']') return std::unexpected(c.error_here("trailing comma"));
    return std::unexpected(c.error_here("trailing characters"));
  }
  if (c.peek() != ']') return std::unexpected(c.error_here("trailing characters"));
  c.advance();
  return read;
}

// A record made of counters only: a FormatStat, or the counters of a Stat before its map.
// `extra(key)` reads a key that is not a counter (returns false when it names no field).
template <typename Record, size_t N, typename Extra>
ReadResult<Record> read_counters(TextCursor& c, const std::array<CounterField<Record>, N>& fields,
                                 std::string_view name, std::size_t array_length,
                                 std::size_t required_in_array, Extra extra) {
  auto bracket = open_record(c, name, true);
  if (!bracket) return std::unexpected(std::move(bracket.error()));
  Record record{};
  std::bitset<N + 1> given;  // the counters, then the extra field

  if (*bracket == '[') {
    auto length = read_elements(c, array_length, [&](std::size_t i) -> ReadResult<void> {
      if (i == N) {
        auto taken = extra(record, std::string_view{}, true);
        if (!taken) return std::unexpected(std::move(taken.error()));
        return {};
      }
      auto v = read_i64(c);
      if (!v) return std::unexpected(std::move(v.error()));
      record.*fields[i].member = *v;
      return {};
    });
    if (!length) return std::unexpected(std::move(length.error()));
    if (*length < required_in_array)
      return std::unexpected(c.error_here(fmt::format(
          "invalid length {}, expected {} with {} elements", *length, name, array_length)));
    return record;
  }

  auto index_of = [&](std::string_view key) -> std::size_t {
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].key == key) return i;
    return N;
  };
  auto read = read_members(
      c,
      [&](const std::string& key) -> ReadResult<void> {
        std::size_t i = index_of(key);
        bool known = i < N || extra(record, key, false).value_or(false);
        if (known && given[i]) return fail(c, json::duplicate_field_message(key));
        if (known) given[i] = true;
        return {};
      },
      [&](const std::string& key) -> ReadResult<void> {
        std::size_t i = index_of(key);
        if (i == N) {
          auto taken = extra(record, key, true);
          if (!taken) return std::unexpected(std::move(taken.error()));
          return *taken ? ReadResult<void>{} : c.skip_value();
        }
        auto v = read_i64(c);
        if (!v) return std::unexpected(std::move(v.error()));
        record.*fields[i].member = *v;
        return {};
      });
  if (!read) return std::unexpected(std::move(read.error()));
  for (std::size_t i = 0; i < N; ++i)
    if (fields[i].required && !given[i])
      return std::unexpected(c.error_here(fmt::format("missing field `{}`", fields[i].key)));
  return record;
}

// No extra field: a FormatStat has counters only.
ReadResult<bool> no_extra(FormatStat&, std::string_view, bool) {
  return false;
}

ReadResult<FormatStat> read_format_stat(TextCursor& c) {
  return read_counters(c, kFormatStatCounters, kFormatStatName, 2, 2, no_extra);
}

// byFormat: an object from format name to FormatStat; a later name replaces an earlier one.
ReadResult<void> read_by_format(TextCursor& c, Stat& stat) {
  auto bracket = open_record(c, "a map", false);
  if (!bracket) return std::unexpected(std::move(bracket.error()));
  stat.by_format.clear();
  return read_members(
      c, [](const std::string&) -> ReadResult<void> { return {}; },
      [&](const std::string& key) -> ReadResult<void> {
        auto entry = read_format_stat(c);
        if (!entry) return std::unexpected(std::move(entry.error()));
        stat.by_format[key] = *entry;
        return {};
      });
}

ReadResult<Stat> read_stat(TextCursor& c) {
  // The map is the field after the counters: `read` false only asks whether `key` names it.
  auto by_format = [&c](Stat& stat, std::string_view key, bool read) -> ReadResult<bool> {
    if (!read) return key == kByFormatKey;
    if (!key.empty() && key != kByFormatKey) return false;
    if (auto ok = read_by_format(c, stat); !ok) return std::unexpected(std::move(ok.error()));
    return true;
  };
  return read_counters(c, kStatCounters, kStatName, kStatCounters.size() + 1, 3, by_format);
}

}  // namespace

json::ReadResult<Stat> parse_stats_json(std::string_view text) {
  TextCursor c(text);
  auto stat = read_stat(c);
  if (!stat) return stat;
  c.skip_whitespace();
  if (!c.at_end()) return std::unexpected(c.error_here("trailing characters"));
  return stat;
}

}  // namespace glimmerfold::infra::stat
