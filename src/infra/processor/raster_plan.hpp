#pragma once
// What a raster file's job will write, decided from the settings and a few facts about the file
// before any tool writes: the output format, whether the frames travel, whether the source is
// copied as it is, every output path and the notices the choices give. Pure: reads no file and
// runs no tool. The job plans with what its vision stage did; the watch folders plan with what
// it will do, to know the job's outputs before it writes them.

#include <filesystem>
#include <functional>
#include <optional>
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
  // Of more than one page that vips reads as one picture, pages of one size (a multi-page TIFF);
  // the job counts them.
  bool paged = false;
  bool animated() const { return gif || multipage_webp; }
};

// What the source's row says of its animation; `has_pages` is asked only of a format that is an
// animation when it holds several frames (WebP).
RasterSource raster_source(config::InputFormat format, const std::function<bool()>& has_pages);

// What the vision stage did to the file.
struct VisionFacts {
  bool engine_applied = false;  // an engine made the working file
  bool cut_out = false;         // its pixels need an alpha channel
};

// What a vision stage that succeeds will have done to a source (one that fails ends the job
// before anything is written).
VisionFacts expected_vision(const config::AppConfig& settings, const RasterSource& source);

// The format a raster file is encoded in: the target's when conversion is on, else the source's
// own (PNG for a source without an encoder); PNG instead of a format without alpha when the
// pixels were cut out.
std::string encoded_format(const config::AppConfig& settings, config::InputFormat source,
                           bool cut_out);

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
  std::string format;       // the one encoded: every size output's, the main output's unless copied
  RasterSource source;
  // An animated source written in a format that animates (WebP, GIF, TIFF) keeps its frames, a
  // paged one in a format that holds pages (GIF, TIFF) its pages.
  bool animated_output = false;
  bool target_active = false;  // a target-size search follows the main output's save
  // Nothing asks for new bytes: the source is copied to its output (the size outputs still
  // encode).
  bool pass_through = false;
  std::filesystem::path output;  // the main output: the copy's name on a pass-through
  std::string output_format;     // the main output's: `format`, or the source's own when copied
  // The main output shows what the source does not (a watermark, an engine's pixels), so the
  // source's bytes never take its place, however their sizes compare.
  bool made_anew = false;
  // Where a revert may put the source's bytes in place of a worse main output, when it may
  // happen and that is not `output` itself.
  std::optional<std::filesystem::path> revert_output;
  std::vector<SizeOutput> sizes;       // in the settings' order; a size of neither side is left out
  std::vector<PlannedNotice> notices;  // in the order they are sent
};

RasterPlan plan_raster(const config::AppConfig& settings, const work::QueueItem& item,
                       const RasterSource& source, const VisionFacts& vision,
                       const std::vector<std::string>& base_directories);

}  // namespace glimmerfold::infra::processor
