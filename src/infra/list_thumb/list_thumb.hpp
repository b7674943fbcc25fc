#pragma once
// The previews of the file list: a 72 by 72 JPEG cut from the centre of each source by the vips
// tool, kept in the data folder's "tmp" folder under a name made of the source's path text,
// size and modification time, so an unchanged file is rendered once, also across restarts.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <semaphore>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "guarded.hpp"
#include "infra/config/app_config.hpp"
#include "infra/processor/colour.hpp"
#include "infra/processor/image_container.hpp"
#include "infra/vips/builders.hpp"
#include "infra/vips/resolve.hpp"

namespace glimmerfold::infra::list_thumb {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::list_thumb";
inline constexpr std::string_view kCachePrefix = "listthumb_";

namespace plan {
struct Skip {};  // no preview: a PDF, a missing file, no regular file, no picture by its bytes
struct Cached {
  std::filesystem::path cache;
};
struct Render {
  std::filesystem::path cache;
  std::vector<std::string> args;    // the vips command line
  config::InputFormat container{};  // what the bytes are
};
struct Error {
  std::string text;
};
}  // namespace plan
using ThumbnailPlan = std::variant<plan::Skip, plan::Cached, plan::Render, plan::Error>;

// 64-bit FNV-1a over the path text's byte length and bytes, the size and the modification time
// in whole seconds (each number unsigned 64-bit little-endian).
std::uint64_t list_thumbnail_hash(std::string_view path_text, std::uint64_t size,
                                  std::uint64_t mtime_seconds);

// cache_dir / "listthumb_" + 16 lower-case hex digits + ".jpg"; or the operating-system error
// text when the source's metadata cannot be read.
std::expected<std::filesystem::path, std::string> list_thumbnail_cache_name(
    const std::filesystem::path& cache_dir, std::string_view source);

// A non-empty file (links followed): an empty one left by a failed render is never served.
bool list_thumbnail_ready(const std::filesystem::path& path);

std::optional<std::string> extension_of(std::string_view path_text);
bool has_pdf_extension(std::string_view path_text);

// The folder the previews are kept in: the data folder's "tmp".
inline std::filesystem::path list_thumbnail_folder(const std::filesystem::path& data_dir) {
  return data_dir / "tmp";
}

ThumbnailPlan plan_list_thumbnail(const std::filesystem::path& cache_dir, std::string_view source);

// Four preview renders at once in the whole process; created at first use.
std::counting_semaphore<4>& list_thumbnail_semaphore();

// How long one preview's render may take before its vips is killed.
inline constexpr std::chrono::seconds kRenderTimeLimit{120};

// Any worker thread: the cache path's display text, none when there is no preview (a PDF, no
// vips, a missing source, one that is not a regular file or not a picture the program reads by
// its bytes, a failed render, one that ran out of time or was stopped by `stop`), or an error
// text (poisoned settings lock, no data folder, folders that cannot be made, unreadable
// metadata).
std::expected<std::optional<std::string>, std::string> generate_list_thumbnail(
    Guarded<config::AppConfig>& live, const vips::VipsLocations& where, std::string_view source,
    std::stop_token stop = {});

// The compare view's stand-ins for files the web view would draw wrongly (CMYK, an embedded
// profile other than sRGB, float samples in linear light) or not at all (TIFF, HEIF, JPEG 2000,
// JPEG XL): the picture rendered by vips to 8-bit sRGB at the file's own pixel size, upright as
// the view shows a photo, as a PNG. They are kept beside the previews, under the same prefix, so
// that the asset protocol serves them wherever the data folder lies and the sweep ends them.

// Whether the web view shows the file as it is: a format it decodes (the format table says which),
// in sRGB.
bool web_view_draws_faithfully(std::string_view extension, const processor::PixelFacts& facts);

// The stand-in's name: the preview's name with "_compare.png" for ".jpg".
std::expected<std::filesystem::path, std::string> compare_preview_cache_name(
    const std::filesystem::path& cache_dir, std::string_view source);

// The vips command lines that render `source` into `out`, through `work` (an intermediate vips
// file) when the colours need a step before the picture is turned upright.
std::vector<vips::Args> compare_preview_commands(const processor::PixelFacts& facts,
                                                 const std::filesystem::path& source,
                                                 const std::filesystem::path& work,
                                                 const std::filesystem::path& out);

// Any worker thread: the stand-in's path display text; none when the view shows the file itself
// (it draws it faithfully, no vips, a missing source, a failed render); an error text as for
// generate_list_thumbnail.
std::expected<std::optional<std::string>, std::string> generate_compare_preview(
    Guarded<config::AppConfig>& live, const vips::VipsLocations& where, std::string_view source);

}  // namespace glimmerfold::infra::list_thumb
