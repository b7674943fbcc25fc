#include "infra/config/format_table.hpp"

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

// Whether `key` names a number field of R (not a flag or text).
template <class R>
constexpr bool names_number_field(std::string_view key) {
  bool number = false;
  json::for_each_field<R>([&](const auto& f) {
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if (f.key == key) number = std::is_arithmetic_v<M> && !std::is_same_v<M, bool>;
  });
  return number;
}

// Every output format has a settings field, its plan keys name fields of its record, and its
// ranges number fields, each range not empty.
constexpr bool rows_match_their_records() {
  bool ok = true;
  for_each_output_format([&](const auto& row) {
    using R = typename std::remove_cvref_t<decltype(row)>::Record;
    if (settings_key(row).empty() || row.plan_prefix.empty() || row.saver.empty()) ok = false;
    // A palette step sets both.
    if (!row.palette_bits != !row.palette_dither) ok = false;
    for (auto key : row.plan_keys)
      if (!json::match_key<R>(key)) ok = false;
    for (const auto& range : row.ranges)
      if (!names_number_field<R>(range.key) || range.min > range.max) ok = false;
    // A retry lowers a number option of the row's saver.
    if (!row.retry.option.empty()) {
      bool saver_option = false;
      for (const auto& option : row.saver_options)
        if (option.name == row.retry.option &&
            std::holds_alternative<std::int32_t R::*>(option.member))
          saver_option = true;
      if (!saver_option) ok = false;
    }
  });
  return ok;
}
static_assert(rows_match_their_records());

// Every encoder record of the settings is written by a row.
template <class R>
constexpr bool has_row() {
  bool found = false;
  for_each_output_format([&](const auto& row) {
    found = found || std::is_same_v<typename std::remove_cvref_t<decltype(row)>::Record, R>;
  });
  return found;
}
#define GLIMMERFOLD_ENCODER_ROW(Record, key) \
  static_assert(has_row<Record>(), #Record " is written by no row of kFormats");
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
