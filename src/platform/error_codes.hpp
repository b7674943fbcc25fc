#pragma once
// The short failure codes that form or end a failure message and that the interface translates.
// Every layer writes and compares them through these names, never as text of its own. Here, at
// the bottom, because the process runner reports "cancelled" too.

#include <string_view>

namespace glimmerfold::platform {

// Work stopped on request (a cancelled batch, a stopped child).
inline constexpr std::string_view kCancelled = "cancelled";

// Ghostscript.
inline constexpr std::string_view kGsNotFound = "GS_NOT_FOUND";
inline constexpr std::string_view kGsTimeout = "GS_TIMEOUT";
inline constexpr std::string_view kPdfEncrypted = "PDF_ENCRYPTED";

// Real-ESRGAN.
inline constexpr std::string_view kRealesrganNotFound = "REALESRGAN_NOT_FOUND";
inline constexpr std::string_view kRealesrganNoGpu = "REALESRGAN_NO_GPU";
inline constexpr std::string_view kRealesrganTimeout = "REALESRGAN_TIMEOUT";

// The cut-out inference program.
inline constexpr std::string_view kCutoutNotFound = "CUTOUT_NOT_FOUND";
inline constexpr std::string_view kCutoutModelMissing = "CUTOUT_MODEL_MISSING";
inline constexpr std::string_view kCutoutTimeout = "CUTOUT_TIMEOUT";
inline constexpr std::string_view kInferDownloadUnavailable = "INFER_DOWNLOAD_UNAVAILABLE";

// Engine downloads.
inline constexpr std::string_view kDownloadFailed = "download_failed";
inline constexpr std::string_view kExtractFailed = "extract_failed";

}  // namespace glimmerfold::platform
