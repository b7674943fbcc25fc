#pragma once
// vips loads every plug-in module of its module folder at each start (HEIF, JPEG XL,
// ImageMagick, OpenSlide, PDF): about half of a short run's time goes to linking them. A job
// whose reader and saver need none of them, or one, runs vips with a home of its own
// (VIPSHOME) whose module folder links only those.

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The environment entry that makes `vips` load only the modules of `needed` (and every module it
// does not know), from a home under `root` that links the rest of its prefix ("share", for its
// translations). None, and vips loads all of them as before, when its module folder cannot be
// told (a vips outside a prefix holding exactly one "vips-modules-X.Y") or the home cannot be
// made, or when one found at its place holds anything the program did not put there. Made once
// a process and kind; safe to call from many jobs at once.
std::optional<std::pair<std::string, std::string>> module_home(const std::filesystem::path& vips,
                                                               const Modules& needed,
                                                               const std::filesystem::path& root);

// module_home under the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), in the program's
// "vips-modules"; none when neither is set.
std::optional<std::pair<std::string, std::string>> module_home(const std::filesystem::path& vips,
                                                               const Modules& needed);

}  // namespace glimmerfold::infra::vips
