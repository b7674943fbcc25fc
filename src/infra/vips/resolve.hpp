#pragma once
// Which vips executable the system uses: the configured path, else the copy unpacked from the
// resource archive that may ship with the application, else the first "vips" on PATH.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "infra/config/app_config.hpp"

namespace glimmerfold::infra::vips {

// Where the vips archive is looked for and unpacked; the shell fills it in. A folder that
// cannot be determined is left empty and means "no archive".
struct VipsLocations {
  std::optional<std::filesystem::path> data_dir;        // unpack target: data_dir / "vips"
  std::optional<std::filesystem::path> resource_dir;    // holds the archive when one ships
  std::string archive_name = GLIMMERFOLD_VIPS_ARCHIVE;  // a build setting
};

// Configured path (an existing file, not probed; a missing one is logged and passed over), then
// ensure_resource_vips, then platform::find_in_path("vips").
std::optional<std::filesystem::path> resolve_vips(const config::AppConfig& settings,
                                                  const VipsLocations& where);

// The archive this build ships, when the resource folder holds it ("resources/<name>" or
// "<name>"); none for a build without one (the Linux packages carry none).
std::optional<std::filesystem::path> find_resource_archive(const VipsLocations& where);

// Unpacks the archive into data_dir / "vips" unless the marker ".vips-version" there already
// names the archive's version, and gives data_dir / "vips/bin/vips" when it exists afterwards.
// Callers of the whole process are serialised, so two never unpack into the folder together.
std::optional<std::filesystem::path> ensure_resource_vips(const VipsLocations& where);

// The archive's version text: the whole entry "VERSION", else "bin/pkg.json", as UTF-8;
// "unknown" when neither can be read.
std::string read_archive_version(const std::filesystem::path& archive);

}  // namespace glimmerfold::infra::vips
