#include "infra/config/format_table.hpp"

#include <algorithm>
#include <boost/preprocessor/repetition/enum_params.hpp>
#include <boost/preprocessor/repetition/repeat_from_to.hpp>
#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "infra/config/fields.hpp"
#include "platform/text.hpp"

namespace glimmerfold::infra::config {
namespace {

// The AppConfig key of a row's settings member, read from the settings field table.
template <class R>
constexpr std::string_view settings_key(const FormatRow<R>& row) {
  std::string_view key;
  json::for_each_field<AppConfig>([&](const auto& f) {
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(f)>::Member,
                                 std::optional<R>>) {
      if (f.member == row.settings) key = f.key;
    }
  });
  return key;
}

// Whether each of the places 1..n is taken by exactly one line, none above n, and every line
// has a place unless `optional`; n is the count of lines with a place.
template <class R, class Place>
constexpr bool places_are_a_sequence(const FormatRow<R>& row, Place place_of) {
  int placed = 0;
  for (const auto& p : row.params) placed += place_of(p) != 0 ? 1 : 0;
  for (int place = 1; place <= placed; ++place) {
    int taken = 0;
    for (const auto& p : row.params) taken += place_of(p) == place ? 1 : 0;
    if (taken != 1) return false;
  }
  return true;
}

// Whether a line's control fits its member: a range for a number (min not above max), choices
// for a text select, the metadata choice for a text, a checkbox for a switch; a hidden line has
// no control (the interface only carries its default).
template <class R>
constexpr bool control_fits(const EncoderParam<R>& p) {
  const std::size_t kind = p.member.index();  // int, double, bool, text
  const bool number = kind == 0 || kind == 1;
  if (p.hidden && p.control != Control::none) return false;
  if (!p.choices.size() != (p.control != Control::select)) return false;
  switch (p.control) {
    case Control::slider:
    case Control::number:
      return number && p.min <= p.max;
    case Control::select:
    case Control::metadata:
      return kind == 3;
    case Control::checkbox:
      return kind == 2;
    case Control::none:
      break;
  }
  return p.min == 0 && p.max == 0;
}

// Every output format has a settings field, a record name, a plan prefix and a saver; its lines'
// keys are unique, each member filled by one line with a default of its own type; the saver and
// plan places run from 1 without gaps; each control fits its member.
constexpr bool rows_match_their_records() {
  bool ok = true;
  for_each_output_format([&](const auto& row) {
    using R = typename std::remove_cvref_t<decltype(row)>::Record;
    if (settings_key(row).empty() || row.record.empty() || row.plan_prefix.empty() ||
        row.saver.empty())
      ok = false;
    // A palette step sets both.
    if (!row.palette_bits != !row.palette_dither) ok = false;
    for (const auto& p : row.params) {
      if (p.member.index() != p.fallback.index() || !control_fits(p)) ok = false;
      for (const auto& other : row.params)
        if (&other != &p && (other.key == p.key || other.member == p.member)) ok = false;
    }
    if (!places_are_a_sequence(row, [](const EncoderParam<R>& p) { return p.saver_place; }) ||
        !places_are_a_sequence(row, [](const EncoderParam<R>& p) { return p.plan_place; }))
      ok = false;
    // A retry lowers a number option of the row's saver.
    if (!row.retry.option.empty()) {
      bool saver_option = false;
      for (const auto& p : row.params)
        if (p.option == row.retry.option && p.member.index() == 0) saver_option = true;
      if (!saver_option) ok = false;
    }
  });
  return ok;
}
static_assert(rows_match_their_records());

// The types of a record's members in declaration order, as std::tuple, read by binding all N of
// them: a record of another member count fails to compile here, and the compiler names it and
// both counts ("only N names provided ... decomposes into M elements").
template <class... M>
constexpr std::type_identity<std::tuple<M...>> types_of(const M&...) {
  return {};
}
static_assert(kMaxParams <= 32, "member_types binds at most 32 members");
#define GLIMMERFOLD_BIND_MEMBERS(z, n, unused)        \
  else if constexpr (N == n) {                        \
    auto& [BOOST_PP_ENUM_PARAMS_Z(z, n, m)] = record; \
    return types_of(BOOST_PP_ENUM_PARAMS_Z(z, n, m)); \
  }
template <std::size_t N, class R>
constexpr auto member_types(R& record) {
  if constexpr (N == 0) return types_of();
  BOOST_PP_REPEAT_FROM_TO(1, 33, GLIMMERFOLD_BIND_MEMBERS, ~)
}
#undef GLIMMERFOLD_BIND_MEMBERS

// Whether a record is exactly its row's lines' members, declared in line order: it has as many
// members as the row has lines (else member_types fails to compile), and each line's member has
// the type of the member declared in its place. The lines' members are distinct
// (rows_match_their_records), so every member has its line.
template <class R>
constexpr bool lines_make_the_record() {
  constexpr auto& params = row_of<R>().params;
  using Members = typename decltype(member_types<params.size()>(std::declval<R&>()))::type;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (visit_member(params.begin()[I],
                         []<class M>(M R::*) {
                           return std::is_same_v<M, std::tuple_element_t<I, Members>>;
                         }) &&
            ...);
  }
  (std::make_index_sequence<params.size()>{});
}

// Every encoder record of the settings is written by a row, whose lines fill every member.
#define GLIMMERFOLD_ENCODER_ROW(Record, key)                                         \
  static_assert(kHasFormatRow<Record>, #Record " is written by no row of kFormats"); \
  static_assert(lines_make_the_record<Record>(),                                     \
                #Record "'s members are not its row's lines in line order");
GLIMMERFOLD_ENCODER_RECORDS(GLIMMERFOLD_ENCODER_ROW)
#undef GLIMMERFOLD_ENCODER_ROW

// The rows that share a saver retry it alike: a save line names its saver, not its format.
constexpr bool shared_savers_retry_alike() {
  bool ok = true;
  for_each_output_format([&](const auto& row) {
    for_each_output_format([&](const auto& other) {
      if (row.saver == other.saver &&
          (row.retry.option != other.retry.option || row.retry.at_most != other.retry.at_most))
        ok = false;
    });
  });
  return ok;
}
static_assert(shared_savers_retry_alike());

// No extension, MIME type or output name belongs to two rows.
constexpr bool names_are_unique() {
  struct Seen {
    std::string_view name;
    std::size_t row;
  };
  std::array<Seen, 64> seen{};
  std::size_t count = 0;
  std::size_t row_index = 0;
  bool ok = true;
  const auto add = [&](std::string_view name) {
    for (std::size_t i = 0; i < count; ++i)
      if (seen[i].name == name && seen[i].row != row_index) ok = false;
    seen[count++] = {name, row_index};
  };
  for_each_format([&](const auto& row) {
    add(row.name);
    for (auto alias : row.aliases) add(alias);
    for (auto spelling : row.spellings) add(spelling);
    for (auto mime : row.other_mimes) add(mime);
    for (const auto& input : row.inputs) {
      add(input.extension);
      add(input.mime);
    }
    ++row_index;
  });
  return ok;
}
static_assert(names_are_unique());

// Calls f with the row that files of this lower-case extension belong to (taken in, or a
// spelling of the row's name); false when none does.
template <class F>
bool with_extension_row(std::string_view lower_extension, F&& f) {
  bool found = false;
  for_each_format([&](const auto& row) {
    if (found) return;
    for (const auto& input : row.inputs) found = found || input.extension == lower_extension;
    for (auto spelling : row.spellings) found = found || spelling == lower_extension;
    if (found) f(row);
  });
  return found;
}

// A fact of the output format `name` names; `otherwise` for any other name.
template <class Fact>
bool output_fact(std::string_view name, bool otherwise, Fact fact) {
  bool value = otherwise;
  with_output_format(name, [&](const auto& row) { value = fact(row); });
  return value;
}

// A fact of the row, with or without an encoder, that `name` names (its name or an alias,
// compared exactly); `otherwise` for any other name.
template <class Fact>
bool format_fact(std::string_view name, bool otherwise, Fact fact) {
  bool value = otherwise, found = false;
  for_each_format([&](const auto& row) {
    if (!found && names_output(row, name)) {
      found = true;
      value = fact(row);
    }
  });
  return value;
}

}  // namespace

std::vector<std::string_view> input_extensions() {
  std::vector<std::string_view> extensions;
  for_each_format([&](const auto& row) {
    for (const auto& input : row.inputs) extensions.push_back(input.extension);
  });
  return extensions;
}

std::optional<std::string_view> content_type_of_extension(std::string_view lower_extension) {
  if (auto mime = mime_of_extension(lower_extension)) return mime;
  std::optional<std::string_view> mime;
  with_extension_row(lower_extension, [&](const auto& row) {
    if (row.inputs.size() > 0) mime = row.inputs.begin()->mime;
  });
  return mime;
}

std::string canonical_extension(std::string_view extension) {
  std::string folded = platform::ascii_lower(extension);
  for_each_format([&](const auto& row) {
    for (auto spelling : row.spellings)
      if (folded == spelling) folded = row.name;
  });
  return folded;
}

bool loader_takes_pages(std::string_view extension) {
  bool paged = false;
  with_extension_row(platform::ascii_lower(extension),
                     [&](const auto& row) { paged = row.paged_loader; });
  return paged;
}

bool keeps_16_bits(std::string_view format) {
  return output_fact(format, false, [](const auto& row) { return row.keeps_16_bits; });
}

bool writes_profile(std::string_view format) {
  return output_fact(format, true, [](const auto& row) { return row.writes_profile; });
}

bool profile_without_keep(std::string_view format) {
  return output_fact(format, false, [](const auto& row) { return row.profile_without_keep; });
}

bool profile_only_at_save(std::string_view format) {
  return output_fact(format, false, [](const auto& row) { return row.profile_only_at_save; });
}

bool holds_cmyk(std::string_view format) {
  return output_fact(format, false, [](const auto& row) { return row.holds_cmyk; });
}

bool animates(std::string_view format) {
  return output_fact(format, false,
                     [](const auto& row) { return row.frames != SavedFrames::first; });
}

bool holds_pages(std::string_view format) {
  return output_fact(format, false,
                     [](const auto& row) { return row.frames == SavedFrames::pages; });
}

bool saver_reads_frames(std::string_view format, std::string_view input_extension, bool animated) {
  return output_fact(format, false, [&](const auto& row) {
    switch (row.frames) {
      case SavedFrames::animation:
        return animated;
      case SavedFrames::pages:
        return loader_takes_pages(input_extension);
      case SavedFrames::first:
        break;
    }
    return false;
  });
}

bool clips_16_bits(std::string_view format) {
  return output_fact(format, false, [](const auto& row) { return row.clips_16_bits; });
}

int output_depth(const AppConfig& settings, std::string_view format) {
  int depth = 8;
  with_output_format(format, [&](const auto& row) {
    depth = row.output_depth    ? row.output_depth(effective_option(settings, row))
            : row.keeps_16_bits ? 16
                                : 8;
  });
  return depth;
}

std::optional<std::int32_t> palette_bits(const AppConfig& settings, std::string_view format) {
  std::optional<std::int32_t> bits;
  with_output_format(format, [&](const auto& row) {
    if (row.palette_bits) bits = effective_option(settings, row).*row.palette_bits;
  });
  return bits;
}

bool strips_metadata_after_saving(const AppConfig& settings, std::string_view format) {
  bool strips = false;
  with_output_format(format, [&](const auto& row) {
    strips = row.leaves_metadata_at_keep_none && effective_option(settings, row).keep == "none";
  });
  return strips;
}

std::optional<FormatRetry> retry_of_saver(std::string_view saver) {
  std::optional<FormatRetry> retry;
  for_each_output_format([&](const auto& row) {
    if (!retry && row.saver == saver && !row.retry.option.empty())
      retry = FormatRetry{row.name, row.retry};
  });
  return retry;
}

bool holds_alpha(std::string_view format) {
  return format_fact(format, true, [](const auto& row) { return row.holds_alpha; });
}

bool web_view_decodes(std::string_view extension) {
  bool decodes = false;
  with_extension_row(platform::ascii_lower(extension),
                     [&](const auto& row) { decodes = row.web_view_decodes; });
  return decodes;
}

bool is_input_extension(std::string_view lower_extension) {
  return mime_of_extension(lower_extension).has_value();
}

std::optional<std::string_view> mime_of_extension(std::string_view lower_extension) {
  std::optional<std::string_view> mime;
  for_each_format([&](const auto& row) {
    for (const auto& input : row.inputs)
      if (!mime && input.extension == lower_extension) mime = input.mime;
  });
  return mime;
}

std::optional<std::string_view> format_of_mime(std::string_view mime) {
  std::optional<std::string_view> format;
  for_each_output_format([&](const auto& row) {
    if (format) return;
    for (const auto& input : row.inputs)
      if (input.mime == mime) format = row.name;
    for (auto other : row.other_mimes)
      if (other == mime) format = row.name;
  });
  return format;
}

std::optional<std::string_view> saver_of(std::string_view name) {
  std::optional<std::string_view> saver;
  for_each_output_format([&](const auto& row) {
    if (saver) return;
    bool named = names_output(row, name);
    for (const auto& input : row.inputs) named = named || input.extension == name;
    if (named) saver = row.saver;
  });
  return saver;
}

bool is_plan_prefix(std::string_view prefix) {
  bool known = false;
  for_each_output_format([&](const auto& row) { known = known || row.plan_prefix == prefix; });
  return known;
}

std::string_view settings_key_of(std::string_view format_name) {
  std::string_view key;
  with_output_format(format_name, [&](const auto& row) { key = settings_key(row); });
  return key;
}

}  // namespace glimmerfold::infra::config
