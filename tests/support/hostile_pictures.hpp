#pragma once
// Files that make vips choose another loader than their bytes call for, or make a loader reach
// files beside them: SVGs whose root element lies past librsvg's first kilobyte, SVGs that draw
// pictures of their folder, and a TIFF that says it is a slide.

#include <filesystem>
#include <string>

#include "platform/process.hpp"
#include "support/vips_images.hpp"

namespace glimmerfold::testing {

// An SVG document whose root element follows an XML declaration and a comment of 2,000 bytes.
inline std::string long_header_svg(const std::string& body, int side = 64) {
  const std::string size = std::to_string(side);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!--" + std::string(2000, 'x') +
         "-->\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
         size + "\" height=\"" + size + "\">" + body + "</svg>\n";
}

// An <image> over the whole canvas that draws `href`, in both spellings.
inline std::string svg_image(const std::string& href, int side = 64) {
  const std::string size = std::to_string(side);
  return "<image href=\"" + href + "\" xlink:href=\"" + href + "\" width=\"" + size +
         "\" height=\"" + size + "\"/>";
}

// A white picture, as PNG, that any drawing of it in a black or empty canvas shows.
inline std::filesystem::path white_picture(const std::filesystem::path& path, int side = 64) {
  const std::string s = std::to_string(side);
  const auto black = path.string() + ".black.v";
  vips_run({"black", black, s, s, "--bands", "3"});
  vips_run({"linear", black, path.string(), "1", "255", "--uchar"});
  std::filesystem::remove(black);
  return path;
}

// The brightest sample of a picture laid on black: what its transparent pixels hold counts not.
inline double drawn_max(const std::filesystem::path& image) {
  const std::string bands = image_header(image, "bands");
  if (bands != "2" && bands != "4") return std::stod(vips_run({"max", image.string()}));
  const auto flat = image.string() + ".flat.v";
  vips_run({"flatten", image.string(), flat});
  const double max = std::stod(vips_run({"max", flat}));
  std::filesystem::remove(flat);
  return max;
}

// A tiled TIFF whose description begins "Aperio Image Library": OpenSlide's loader claims it
// when vips opens it by name.
inline std::filesystem::path aperio_tiff(const std::filesystem::path& path) {
  const auto scene = path.string() + ".scene.v";
  vips_run({"xyz", scene, "64", "64"});
  vips_run({"linear", scene, path.string() + ".u8.v", "2", "10", "--uchar"});
  vips_run({"bandjoin", path.string() + ".u8.v " + path.string() + ".u8.v", scene});
  vips_run({"extract_band", scene, path.string() + ".rgb.v", "0", "--n", "3"});
  vips_run(
      {"copy", path.string() + ".rgb.v", path.string() + "[tile,tile-width=16,tile-height=16]"});
  for (const char* suffix : {".scene.v", ".u8.v", ".rgb.v"})
    std::filesystem::remove(path.string() + suffix);
  const auto tagged = platform::run_process(
      {.program = "/usr/bin/exiftool",
       .args = {"-q", "-overwrite_original",
                "-ImageDescription=Aperio Image Library v10.0.50\n64x64 [0,0 64x64] JPEG/RGB Q=70",
                path.string()}});
  EXPECT_TRUE(tagged && tagged->succeeded()) << (tagged ? tagged->err : "");
  return path;
}

}  // namespace glimmerfold::testing
