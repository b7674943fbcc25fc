/*
 * Holds the constant table of plan filters and derives each row's type name and default text from
 * the settings member it is tied to. A row made by `sets` carries a function that builds the text
 * on request; a row made by `kept` carries the text itself. Changing a member's type or default
 * thus changes its row without an edit here.
 */
#include "infra/config/plan_filters.hpp"

#include <array>
#include <type_traits>

#include "infra/config/fields.hpp"
#include "infra/json/record_writer.hpp"

namespace glimmerfold::infra::config {
namespace {

// Left without a definition, so anything but a pointer to member fails to compile.
template <class T>
struct MemberOf;
template <class R, class M>
struct MemberOf<M R::*> {
  using Member = M;
};

// bool has to be tested before the arithmetic case, because it is an arithmetic type too and would
// come out as "int".
template <class M>
constexpr std::string_view args_type_of() {
  if constexpr (std::is_same_v<M, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<M, std::string>) {
    return "string";
  } else if constexpr (std::is_arithmetic_v<M>) {
    return "int";
  } else {
    return "json";
  }
}

// Takes the same branches as args_type_of, in the same order, so that the text always suits the
// type name beside it.
template <auto member>
std::string member_default_text() {
  using M = typename MemberOf<decltype(member)>::Member;
  const M value = json::missing_value_of(member);
  // plan_filter_bool takes exactly "1" as true, so the words "true" and "false" would not do.
  if constexpr (std::is_same_v<M, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_same_v<M, std::string>) {
    return value;
  } else if constexpr (std::is_arithmetic_v<M>) {
    return std::to_string(value);
  } else {
    return json::write_json(value);
  }
}

// A filter that sets `member` (of the settings record or one of its nested records).
template <auto member>
constexpr PlanFilterSpec sets(std::string_view group, std::string_view name) {
  using M = typename MemberOf<decltype(member)>::Member;
  // Only the function's address is stored: the table stays a compile-time constant and the string
  // is built when default_text() runs.
  return {.group = group,
          .name = name,
          .args_type = args_type_of<M>(),
          .member_default = &member_default_text<member>};
}

// A filter that the base plan has always held but no run reads.
constexpr PlanFilterSpec kept(std::string_view group, std::string_view name,
                              std::string_view args_type, std::string_view text) {
  // member_default stays null, which makes default_text() return the fixed text.
  return {.group = group, .name = name, .args_type = args_type, .fixed_text = text};
}

using W = WatermarkConfig;
using T = TargetSizeConfig;

constexpr std::array kPlanFilters{
    sets<&AppConfig::convert_enable>("convert-format", "enable"),
    sets<&AppConfig::target>("convert-format", "target"),
    kept("convert-format", "quality", "int", "80"),
    kept("convert-format", "lossless", "bool", "0"),
    sets<&AppConfig::svg_dpi>("convert-format", "svgDPI"),
    sets<&AppConfig::pdf_preset>("convert-format", "pdfPreset"),
    sets<&AppConfig::sizes>("generate-size", "sizes"),
    sets<&AppConfig::high_quality_resize>("generate-size", "highQuality"),
    sets<&AppConfig::prefix>("save-as", "prefix"),
    sets<&AppConfig::suffix>("save-as", "suffix"),
    sets<&AppConfig::default_out_dir>("save-as", "outDir"),
    sets<&AppConfig::overwrite_target>("save-as", "overwritetarget"),
    sets<&W::enable>("watermark", "enable"),
    sets<&W::type>("watermark", "type"),
    sets<&W::image_path>("watermark", "imagePath"),
    sets<&W::gravity>("watermark", "gravity"),
    sets<&W::margin>("watermark", "margin"),
    sets<&W::scale>("watermark", "scale"),
    sets<&W::opacity>("watermark", "opacity"),
    sets<&T::enabled>("target-size", "enabled"),
    sets<&T::bytes>("target-size", "bytes"),
    sets<&T::allow_quality>("target-size", "allow_quality"),
    sets<&T::allow_strip_metadata>("target-size", "allow_strip_metadata"),
    sets<&T::allow_downscale>("target-size", "allow_downscale"),
    sets<&T::allow_reduce_frames>("target-size", "allow_reduce_frames"),
    sets<&AppConfig::upscale_scale>("upscale", "scale"),
    sets<&AppConfig::cutout_enable>("cutout", "enable"),
    sets<&AppConfig::cutout_model>("cutout", "model"),
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const PlanFilterSpec> plan_filter_table() {
  return kPlanFilters;
}

}  // namespace glimmerfold::infra::config
