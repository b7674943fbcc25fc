#pragma once
// What a raster file's job will write, decided from the settings and a few facts about the file
// before any tool writes: the output format, whether the frames travel, whether the source is
// copied as it is, every output path and the notices the choices give. Pure: reads no file and
// runs no tool.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "infra/config/app_config.hpp"
#include "infra/work/queue_item.hpp"

namespace glimmerfold::infra::processor {

// What the source is, as far as the later steps care: known before the vision stage runs.
struct RasterSource {
  bool gif = false;             // a GIF, animated or not
  bool multipage_webp = false;  // a WebP of more than one frame (probed with vips)
  bool animated() const { return gif || multipage_webp; }
};

// `has_pages` is asked only of a WebP source.
RasterSource raster_source(std::string_view mime, const std::function<bool()>& has_pages);

// What the vision stage did to the file.
struct VisionFacts {
  bool engine_applied = false;  // an engine made the working file
  bool cut_out = false;         // its pixels need an alpha channel
};

// A notice the job sends about its file; `text` goes after the file's name.
struct PlannedNotice {
  std::string level;
  std::string code;
  std::string text;
  bool operator==(const PlannedNotice&) const = default;
};

struct SizeOutput {
  config::SizeSpec spec;
  std::filesystem::path path;
};

struct RasterPlan {
  std::string target_text;  // the format asked for; "originType" keeps the source's
  std::string format;       // the one written
  RasterSource source;
  // An animated source written in a format that animates (WebP, GIF) keeps its frames.
  bool animated_output = false;
  bool target_active = false;  // a target-size search follows the main output's save
  // Nothing asks for new bytes: the source is copied to its output (the size outputs still
  // encode).
  bool pass_through = false;
  std::filesystem::path output;        // the main output
  std::vector<SizeOutput> sizes;       // in the settings' order; a size of neither side is left out
  std::vector<PlannedNotice> notices;  // in the order they are sent
};

RasterPlan plan_raster(const config::AppConfig& settings, const work::QueueItem& item,
                       const RasterSource& source, const VisionFacts& vision,
                       const std::vector<std::string>& base_directories);

}  // namespace glimmerfold::infra::processor
