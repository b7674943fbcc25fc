#pragma once
// Real images for tests that drive the installed vips tool: made with vips itself, and compared
// pixel by pixel with it.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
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

// The Adobe RGB (1998) profile Ghostscript's package installs: a wide-gamut source's.
inline const std::filesystem::path kA98 = "/usr/share/color/icc/ghostscript/a98.icc";

// Writes exiftool's tag assignments (`args`) into `file` in place; fails the test when it fails.
inline void exiftool_write(std::vector<std::string> args, const std::filesystem::path& file) {
  args.insert(args.begin(), {"-q", "-overwrite_original"});
  args.push_back(file.string());
  const auto r = platform::run_process({.program = "/usr/bin/exiftool", .args = args});
  ASSERT_TRUE(r && r->succeeded()) << file << (r ? r->err : r.error().message);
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

// A landscape that looks like a photograph to a codec: a sky graded from deep to pale blue with
// a glowing sun, hills of grass and earth over a wavy horizon, a lake, texture at three scales
// and sensor noise. Made the same for the same size; written in the format the name says.
inline std::filesystem::path make_landscape(const std::filesystem::path& dir,
                                            const std::string& name, int width, int height) {
  std::uint64_t state = 0x9e3779b97f4a7c15u;
  const auto next = [&] {  // a fixed LCG: the same picture on every machine
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  struct Lattice {
    int cell, columns;
    std::vector<double> v;
  };
  const auto lattice = [&](int cell) {
    Lattice l{cell, width / cell + 3, {}};
    l.v.resize(static_cast<std::size_t>(l.columns) * (height / cell + 3));
    for (auto& x : l.v) x = next();
    return l;
  };
  const auto noise = [](const Lattice& l, double x, double y) {  // smooth value noise in 0..1
    const double fx = x / l.cell, fy = y / l.cell;
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const auto ease = [](double t) { return t * t * (3 - 2 * t); };
    const double tx = ease(fx - ix), ty = ease(fy - iy);
    const auto at = [&](int cx, int cy) {
      return l.v[static_cast<std::size_t>(cy) * l.columns + cx];
    };
    return (at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx) * (1 - ty) +
           (at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx) * ty;
  };
  const Lattice broad = lattice(std::max(8, width / 6)), medium = lattice(24), fine = lattice(6);
  std::string pixels = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double n1 = noise(broad, x, y), n2 = noise(medium, x, y), n3 = noise(fine, x, y);
      const double horizon = height * 0.45 + height * 0.12 * (noise(broad, x, 0) - 0.5);
      double rgb[3];
      if (y < horizon) {
        const double t = y / horizon;
        rgb[0] = 70 + 90 * t + 20 * n1, rgb[1] = 120 + 70 * t + 15 * n1,
        rgb[2] = 220 - 30 * t + 10 * n2;
        const double d = std::hypot(x - width * 0.76, y - height * 0.16), r = width * 0.06;
        if (d < r) {
          rgb[0] = 255, rgb[1] = 240, rgb[2] = 200;
        } else if (d < 1.8 * r) {  // the glow around it
          const double k = (1.8 * r - d) / (0.8 * r);
          rgb[0] += (255 - rgb[0]) * k * 0.7, rgb[1] += (230 - rgb[1]) * k * 0.7,
              rgb[2] += (180 - rgb[2]) * k * 0.5;
        }
      } else {
        const double t = (y - horizon) / (height - horizon);
        rgb[0] = 60 + 80 * n1 + 40 * n2 + 30 * t, rgb[1] = 110 + 60 * n1 + 40 * n2 - 20 * t,
        rgb[2] = 40 + 30 * n3 + 20 * t;
        const double lx = (x - width * 0.3) / (width * 0.18),
                     ly = (y - height * 0.8) / (height * 0.08);
        if (lx * lx + ly * ly < 1)
          rgb[0] = 40 + 30 * n2, rgb[1] = 90 + 40 * n2, rgb[2] = 160 + 40 * n3;
      }
      for (double& c : rgb) {
        // Sensor noise: the sum of uniforms is near enough to a Gaussian of sigma 4.
        const double grain = (next() + next() + next() + next() - 2) * 6.9;
        c += 18 * (n3 - 0.5) + grain;
        pixels += static_cast<char>(static_cast<unsigned char>(std::clamp(c, 0.0, 255.0)));
      }
    }
  }
  const auto ppm = dir / (name + ".ppm");
  { std::ofstream(ppm, std::ios::binary) << pixels; }
  vips_run({"copy", ppm.string(), (dir / name).string()});
  std::filesystem::remove(ppm);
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

// A document of `pages` pages of `width` × `height`, each a shade ramp in another light, as one
// uncompressed TIFF (a scanner's) whose pages deflate well; written in the format the name says.
inline std::filesystem::path make_paged_document(const std::filesystem::path& dir,
                                                 const std::string& name, int pages, int width,
                                                 int height) {
  const auto p = [&](const std::string& n) { return (dir / n).string(); };
  vips_run({"grey", p("page.v"), std::to_string(width), std::to_string(height)});
  std::string joined;
  for (int k = 0; k < pages; ++k) {
    // vips 8.14's arrayjoin crashes on ".v" inputs.
    const std::string page = p("page" + std::to_string(k) + ".png");
    vips_run({"linear", p("page.v"), page, "180", std::to_string(40 * k), "--uchar"});
    joined += (joined.empty() ? "" : " ") + page;
  }
  vips_run({"arrayjoin", joined, p("pages.v"), "--across", "1"});
  vips_run({"copy", p("pages.v"), p(name) + "[page-height=" + std::to_string(height) + "]"});
  return dir / name;
}

// An animated PNG of `frames` frames of noise, each in another light. vips of Debian 12 writes
// none, so it is put together from the frames' own PNGs: their image data in one frame control
// and data chunk each, the first frame also the picture a still viewer shows.
inline std::filesystem::path make_animated_png(const std::filesystem::path& dir,
                                               const std::string& name, int frames) {
  const auto be = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
      out += static_cast<char>((v >> shift) & 0xff);
    return out;
  };
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be(static_cast<std::uint32_t>(data.size()), 4) + body +
           be(static_cast<std::uint32_t>(crc), 4);
  };
  const auto frame_file = (dir / "frame.png").string();
  vips_run({"gaussnoise", (dir / "noise.v").string(), "48", "32", "--sigma", "40"});
  std::string header, apng;
  for (int k = 0; k < frames; ++k) {
    vips_run({"linear", (dir / "noise.v").string(), (dir / "lit.v").string(), "1",
              std::to_string(30 * k), "--uchar"});
    vips_run({"bandjoin",
              (dir / "lit.v").string() + " " + (dir / "noise.v").string() + " " +
                  (dir / "lit.v").string(),
              (dir / "rgb.v").string()});
    vips_run({"cast", (dir / "rgb.v").string(), frame_file, "uchar"});
    std::ifstream in(frame_file, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string data;
    for (std::size_t at = 8; at + 12 <= png.size();) {
      const std::uint32_t size = static_cast<unsigned char>(png[at]) << 24 |
                                 static_cast<unsigned char>(png[at + 1]) << 16 |
                                 static_cast<unsigned char>(png[at + 2]) << 8 |
                                 static_cast<unsigned char>(png[at + 3]);
      const std::string type = png.substr(at + 4, 4);
      if (type == "IHDR") header = png.substr(at + 8, size);
      if (type == "IDAT") data += png.substr(at + 8, size);
      at += 12 + size;
    }
    const std::uint32_t sequence = k == 0 ? 0 : 2 * k - 1;
    apng += chunk("fcTL", be(sequence, 4) + be(48, 4) + be(32, 4) + be(0, 4) + be(0, 4) + be(1, 2) +
                              be(10, 2) + std::string(2, '\0'));
    apng += k == 0 ? chunk("IDAT", data) : chunk("fdAT", be(sequence + 1, 4) + data);
  }
  const std::string file = "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) +
                           chunk("acTL", be(static_cast<std::uint32_t>(frames), 4) + be(0, 4)) +
                           apng + chunk("IEND", "");
  std::ofstream(dir / name, std::ios::binary) << file;
  return dir / name;
}

// The mean absolute difference of each of the three colour channels (levels of 255) between the
// first page of `image` and `reference`, both rendered to sRGB; the reference is resized to the
// image's size first, so that a smaller result is judged at its own size.
inline std::vector<double> channel_differences(const std::filesystem::path& reference,
                                               const std::filesystem::path& image,
                                               const std::filesystem::path& scratch) {
  const auto p = [&](const char* n) { return (scratch / n).string(); };
  vips_run({"colourspace", image.string(), p("img.v"), "srgb"});
  vips_run({"extract_band", p("img.v"), p("img3.v"), "0", "--n", "3"});
  vips_run({"thumbnail", reference.string(), p("ref.v"), image_header(p("img.v"), "width"),
            "--height", image_header(p("img.v"), "height"), "--size", "force"});
  vips_run({"colourspace", p("ref.v"), p("refs.v"), "srgb"});
  vips_run({"extract_band", p("refs.v"), p("ref3.v"), "0", "--n", "3"});
  vips_run({"subtract", p("img3.v"), p("ref3.v"), p("d.v")});
  vips_run({"abs", p("d.v"), p("ad.v")});
  vips_run({"stats", p("ad.v"), p("stats.mat")});
  // Rows after the size line: all bands, then one per band; the fifth column is the mean.
  std::ifstream matrix(p("stats.mat"));
  std::string line;
  std::getline(matrix, line);
  std::getline(matrix, line);
  std::vector<double> means;
  while (means.size() < 3 && std::getline(matrix, line)) {
    std::istringstream row(line);
    std::vector<double> columns;
    for (double column; row >> column;) columns.push_back(column);
    means.push_back(columns.size() > 4 ? columns[4] : 1e9);
  }
  return means;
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
