#pragma once
// Path rules of the watch folders: the comparison form of a path, whole-component prefix tests,
// the extensions that are watched, and the paths that watched jobs have just written.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>

#include "guarded.hpp"

namespace glimmerfold::infra::watcher {

inline constexpr std::string_view kLogTarget = "glimmerfold_lib::infra::watcher";

using Clock = std::chrono::steady_clock;

// The canonical path when it resolves; else the canonical parent joined with the final
// component (files not written yet or just removed); else the path unchanged.
std::filesystem::path normalize_watch_path(const std::filesystem::path& path);

// Whether `prefix` names `path` or a folder above it, compared component by component.
bool is_component_prefix(const std::filesystem::path& prefix, const std::filesystem::path& path);

// jpg, png, gif, jp2, jxl, svg, bmp, pdf, webp, jpeg, tiff, heif, heic, avif in any letter case.
bool is_watched_extension(const std::filesystem::path& path);

// Whether the file name is one of the per-file job's work names beside its outputs
// ("<stem>.glimmerfold-tmp-<uuid>.<ext>", "<stem>.sharpen-tmp.<ext>", "<stem>.wm-tmp.<ext>"):
// they are renamed over an output soon after, never a new file of the user.
bool is_job_work_file(const std::filesystem::path& path);

// Paths that watched jobs write (normalised) and when their writing last finished; one map per
// event loop, shared with every job it starts.
using RecentOutputMap = std::map<std::filesystem::path, Clock::time_point>;
using RecentOutputs = Guarded<RecentOutputMap>;
using SharedRecentOutputs = std::shared_ptr<RecentOutputs>;

// Drops every entry that is `window` old or older at `now`.
void purge_recent_outputs(RecentOutputMap& outputs, Clock::time_point now,
                          std::chrono::seconds window);

}  // namespace glimmerfold::infra::watcher
