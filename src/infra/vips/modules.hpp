#pragma once
// vips loads every plug-in module of its module folder at each start (HEIF, JPEG XL,
// ImageMagick, OpenSlide, PDF): about half of a short run's time goes to linking them. A job
// whose reader and saver need none of them, or one, runs vips with a home (VIPSHOME) whose
// module folder links only those. Each child's home is made in that child's own private
// temporary folder from vips' module folder as it is when the child starts, and goes with the
// folder: there is nothing to keep, check again, go stale or be swapped by another user.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace glimmerfold::infra::vips {

// The plug-in modules a command may need, by what they read and write.
struct Modules {
  bool heif = false;    // heifload, heifsave (HEIF and AVIF)
  bool jxl = false;     // jxlload, jxlsave
  bool magick = false;  // magickload, magicksave (BMP among others)
  bool pdf = false;     // pdfload
  friend bool operator==(const Modules&, const Modules&) = default;
};

// The modules the named operations (loaders and savers, such as "heifload" or "jpegsave") need;
// an operation of vips's core needs none.
Modules modules_for(std::initializer_list<std::string_view> operations);

// Whether a module file of the module folder ("vips-heif.so") may be left out of a home for
// `needed`: only modules known to hold nothing else than the loaders and savers above (and
// OpenSlide's, which the program never reads with); one of another name is always kept.
bool module_left_out(std::string_view file_name, const Modules& needed);

// Makes in `folder` (the private temporary folder of a `vips` child about to start) a home that
// links only the modules of `needed` (and every module vips' module folder holds that is not
// known) and the rest of vips' prefix ("share", for its translations); gives the environment
// entry that points vips there. Nothing, and vips loads all its modules as it does by itself,
// when its module folder cannot be told (a vips outside a prefix holding exactly one
// "vips-modules-X.Y"), the home cannot be made, or this vips does not read its modules from
// such a home (asked once a process for each set of links). Safe to call from many jobs at once.
std::vector<std::pair<std::string, std::string>> module_home(const std::filesystem::path& vips,
                                                             const Modules& needed,
                                                             const std::filesystem::path& folder);

}  // namespace glimmerfold::infra::vips
