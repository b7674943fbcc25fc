/*
 * Gives the settings records plain, named decoding functions on top of the shared decoding
 * templates. Macros stamp out the forms for a whole value, an object and an array, and a further
 * form for encoder records that may be absent; the list decoders are written out by hand. Apart
 * from these, one function sums up a JSON value as its kind with the matching flag, number or
 * text. No state is kept: a decoder passes on the template's result, be it a decoded value or an
 * error.
 */
#include "infra/config/decoders.hpp"

#include "infra/config/fields.hpp"

namespace glimmerfold::infra::config {

Found found_of(const nlohmann::json& value) {
  // Each case sets the kind and at most the one payload that belongs to it; the others keep their
  // initial values.
  Found found;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    // The library uses discarded for the result of a failed parse without exceptions; it is
    // reported like null.
    case nlohmann::json::value_t::discarded:
      found.kind = Found::Kind::null;
      break;
    case nlohmann::json::value_t::boolean:
      found.kind = Found::Kind::boolean;
      found.flag = value.get<bool>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      found.kind = Found::Kind::number;
      // Unsigned values have a path of their own, so those above the signed 64-bit maximum keep
      // their value.
      found.number = Number::of_unsigned(value.get<std::uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer: {
      // Values built in code may hold a non-negative integer in the signed form.
      const auto v = value.get<std::int64_t>();
      found.kind = Found::Kind::number;
      // Sorting by sign makes equal numbers look equal: a signed 7 is reported just like a parsed,
      // unsigned 7, while -7 takes the negative form. The cast loses nothing because v is not
      // negative there.
      found.number =
          v < 0 ? Number::of_negative(v) : Number::of_unsigned(static_cast<std::uint64_t>(v));
      break;
    }
    case nlohmann::json::value_t::number_float:
      found.kind = Found::Kind::number;
      found.number = Number::of_float(value.get<double>());
      break;
    case nlohmann::json::value_t::string:
      found.kind = Found::Kind::string;
      // Refers to the string inside the value, without making a temporary copy first.
      found.text = value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
    // Binary values cannot come from JSON text, only from code or binary formats; they count as
    // sequences.
    case nlohmann::json::value_t::binary:
      found.kind = Found::Kind::sequence;
      break;
    case nlohmann::json::value_t::object:
      found.kind = Found::Kind::map;
      break;
  }
  return found;
}

// The whole settings record has the same three forms that the macro below produces for its parts.
DecodeResult<AppConfig> decode_app_config_from_value(const nlohmann::json& value) {
  return decode_record_from_value<AppConfig>(value);
}
DecodeResult<AppConfig> decode_app_config_from_object(const nlohmann::json& object) {
  return decode_record_from_object<AppConfig>(object);
}
DecodeResult<AppConfig> decode_app_config_from_array(const nlohmann::json& array) {
  return decode_record_from_array<AppConfig>(array);
}

// The second argument is pasted into the names: (SizeSpec, size_spec) defines
// decode_size_spec_from_value, decode_size_spec_from_object and decode_size_spec_from_array. It
// must match the spelling callers use, or their calls stay unresolved.
#define GLIMMERFOLD_DEFINE_RECORD_DECODERS(Record, name)                           \
  DecodeResult<Record> decode_##name##_from_value(const nlohmann::json& value) {   \
    return decode_record_from_value<Record>(value);                                \
  }                                                                                \
  DecodeResult<Record> decode_##name##_from_object(const nlohmann::json& object) { \
    return decode_record_from_object<Record>(object);                              \
  }                                                                                \
  DecodeResult<Record> decode_##name##_from_array(const nlohmann::json& array) {   \
    return decode_record_from_array<Record>(array);                                \
  }

// This list is kept by hand, so a new record gets no decoders until it has a line here.
GLIMMERFOLD_DEFINE_RECORD_DECODERS(SizeSpec, size_spec)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(PlanFilter, plan_filter)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(PlanGroup, plan_group)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(Plan, plan)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(WatchFolder, watch_folder)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(UiThemeConfig, ui_theme_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(McpConfig, mcp_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(WatermarkConfig, watermark_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(TargetSizeConfig, target_size_config)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(JpgOption, jpg_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(PngOption, png_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(WebpOption, webp_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(AvifOption, avif_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(HeifOption, heif_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(GifOption, gif_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(Jp2kOption, jp2k_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(JxlOption, jxl_option)
GLIMMERFOLD_DEFINE_RECORD_DECODERS(TiffOption, tiff_option)

#undef GLIMMERFOLD_DEFINE_RECORD_DECODERS

DecodeResult<McpConfig> decode_mcp_config_from_owned_value(const nlohmann::json& value) {
  // Despite the name, nothing is taken over: the argument is a const reference and the call is the
  // same as in the plain value form.
  return decode_record_from_value<McpConfig>(value);
}
DecodeResult<WatermarkConfig> decode_watermark_config_from_owned_value(
    const nlohmann::json& value) {
  return decode_record_from_value<WatermarkConfig>(value);
}
DecodeResult<TargetSizeConfig> decode_target_size_config_from_owned_value(
    const nlohmann::json& value) {
  return decode_record_from_value<TargetSizeConfig>(value);
}

namespace {
template <class R>
DecodeResult<std::optional<R>> decode_optional(const nlohmann::json& value) {
  // Starts out absent and is filled in by the decoder. Callers have two things to test, in this
  // order: whether decoding succeeded, and then whether a record is present.
  std::optional<R> out;
  if (auto ok = decode_json_value(value, out); !ok) return std::unexpected(std::move(ok.error()));
  return out;
}
}  // namespace

// Takes the plain record type and adds the optional itself, so the lines below must not name an
// optional.
#define GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(Record, name)                  \
  DecodeResult<std::optional<Record>> decode_optional_##name##_from_value( \
      const nlohmann::json& value) {                                       \
    return decode_optional<Record>(value);                                 \
  }

// The same nine records that AppConfig holds as optional members, but listed separately from
// GLIMMERFOLD_ENCODER_RECORDS; a format added there does not appear here by itself.
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(JpgOption, jpg_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(PngOption, png_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(WebpOption, webp_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(AvifOption, avif_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(HeifOption, heif_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(GifOption, gif_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(Jp2kOption, jp2k_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(JxlOption, jxl_option)
GLIMMERFOLD_DEFINE_OPTIONAL_DECODER(TiffOption, tiff_option)

#undef GLIMMERFOLD_DEFINE_OPTIONAL_DECODER

DecodeResult<std::vector<SizeSpec>> decode_size_list_from_array(const nlohmann::json& array) {
  // The list functions differ only in element type; how elements are read and what counts as an
  // error is settled in the one template.
  return decode_list_elements<SizeSpec>(array);
}
DecodeResult<std::vector<WatchFolder>> decode_watch_folder_list_from_array(
    const nlohmann::json& array) {
  return decode_list_elements<WatchFolder>(array);
}
DecodeResult<std::vector<PlanFilter>> decode_plan_filter_list_from_array(
    const nlohmann::json& array) {
  return decode_list_elements<PlanFilter>(array);
}
DecodeResult<std::vector<PlanGroup>> decode_plan_group_list_from_array(
    const nlohmann::json& array) {
  return decode_list_elements<PlanGroup>(array);
}
DecodeResult<std::vector<Plan>> decode_plan_list_from_array(const nlohmann::json& array) {
  return decode_list_elements<Plan>(array);
}
DecodeResult<std::vector<Plan>> decode_plan_list_from_value(const nlohmann::json& value) {
  // The same call as in the array form, so the two names give equal results for equal input and no
  // extra check is made here.
  return decode_list_elements<Plan>(value);
}
DecodeResult<std::vector<SizeSpec>> decode_size_list_from_value(const nlohmann::json& value) {
  return decode_list_elements<SizeSpec>(value);
}

}  // namespace glimmerfold::infra::config
