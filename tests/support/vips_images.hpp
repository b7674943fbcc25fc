#pragma once
// Real images for tests that drive the installed vips tool: made with vips itself, and compared
// pixel by pixel with it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/text.hpp"

namespace glimmerfold::testing {

inline const std::filesystem::path kVips = "/usr/bin/vips";

// Runs vips and fails the test when it fails; gives its trimmed standard output.
inline std::string vips_run(std::vector<std::string> args) {
  auto r = platform::run_process({.program = kVips, .args = args});
  EXPECT_TRUE(r && r->succeeded()) << args[0] << ": " << (r ? r->err : r.error().message);
  return r ? std::string(platform::trim_unicode_space(r->out)) : std::string();
}

// One header field as "vipsheader -f" prints it (its first line); empty when the tool fails.
inline std::string image_header(const std::filesystem::path& image, const std::string& field) {
  const auto r = platform::run_process(
      {.program = "/usr/bin/vipsheader", .args = {"-f", field, image.string()}});
  return r && r->succeeded() ? std::string(r->out.substr(0, r->out.find('\n'))) : "";
}

// The metadata tags exiftool finds in a file that say who, where and which way up, one
// "Name: value" line each.
inline std::string exif_tags(const std::filesystem::path& file) {
  const auto r = platform::run_process({.program = "/usr/bin/exiftool",
                                        .args = {"-s", "-s", "-n", "-GPSLatitude", "-Artist",
                                                 "-Creator", "-Orientation", file.string()}});
  EXPECT_TRUE(r) << file;
  return r ? r->out : std::string();
}

// A detailed colour picture (noise over a smooth pattern) that codecs cannot squeeze for free,
// written in the format its extension names.
inline std::filesystem::path make_photo(const std::filesystem::path& dir, const std::string& name,
                                        int width, int height) {
  const auto p = [&](const char* n) { return (dir / n).string(); };
  const std::string w = std::to_string(width), h = std::to_string(height);
  vips_run({"gaussnoise", p("noise.v"), w, h, "--sigma", "50", "--mean", "128"});
  vips_run({"cast", p("noise.v"), p("noise8.v"), "uchar"});
  vips_run({"perlin", p("smooth.v"), w, h, "--uchar"});
  vips_run({"bandjoin", p("noise8.v") + " " + p("smooth.v") + " " + p("noise8.v"), p("rgb.v")});
  vips_run({"copy", p("rgb.v"), (dir / name).string()});
  return dir / name;
}

// A one-band picture of one grey level.
inline std::filesystem::path make_flat_grey(const std::filesystem::path& dir,
                                            const std::string& name, int size, int level) {
  const auto black = (dir / "black.v").string();
  vips_run({"black", black, std::to_string(size), std::to_string(size)});
  vips_run({"linear", black, (dir / "grey.v").string(), "1", std::to_string(level), "--uchar"});
  vips_run({"copy", (dir / "grey.v").string(), (dir / name).string()});
  return dir / name;
}

// The largest difference of any band between two pictures inside one rectangle.
inline double max_difference(const std::filesystem::path& a, const std::filesystem::path& b,
                             int left, int top, int width, int height,
                             const std::filesystem::path& scratch) {
  const std::vector<std::string> area = {std::to_string(left), std::to_string(top),
                                         std::to_string(width), std::to_string(height)};
  const auto crop = [&](const std::filesystem::path& in, const char* out) {
    std::vector<std::string> args = {"extract_area", in.string(), (scratch / out).string()};
    args.insert(args.end(), area.begin(), area.end());
    vips_run(args);
    vips_run({"extract_band", (scratch / out).string(),
              (scratch / (std::string("rgb") + out)).string(), "0", "--n", "3"});
    return (scratch / (std::string("rgb") + out)).string();
  };
  const auto ca = crop(a, "a.v"), cb = crop(b, "b.v");
  vips_run({"subtract", ca, cb, (scratch / "d.v").string()});
  vips_run({"abs", (scratch / "d.v").string(), (scratch / "ad.v").string()});
  return std::stod(vips_run({"max", (scratch / "ad.v").string()}));
}

}  // namespace glimmerfold::testing
