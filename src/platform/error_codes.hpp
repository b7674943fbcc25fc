#pragma once
// The short codes the interface translates: the failure codes that form or end a failure message,
// and the codes that travel beside a notice's English text. Every layer writes and compares them
// through these names, never as text of its own, and never compares the English beside them.
// Here, at the bottom, because the process runner reports "cancelled" too.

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

// The codes of the "notify" notices: about one file,
inline constexpr std::string_view kFileFailed = "FILE_FAILED";
inline constexpr std::string_view kUpscaleSkippedAnimated = "UPSCALE_SKIPPED_ANIMATED";
inline constexpr std::string_view kCutoutSkippedAnimated = "CUTOUT_SKIPPED_ANIMATED";
inline constexpr std::string_view kCutoutSavedAsPng = "CUTOUT_SAVED_AS_PNG";
inline constexpr std::string_view kNoEncoderSavedAsPng = "NO_ENCODER_SAVED_AS_PNG";
inline constexpr std::string_view kMetadataKept = "METADATA_KEPT";
// and about the whole run (their text names no file).
inline constexpr std::string_view kWatermarkNoComposite = "WATERMARK_NO_COMPOSITE";
inline constexpr std::string_view kWatermarkNoReplicate = "WATERMARK_NO_REPLICATE";

// The state of each enabled watch folder as the last rebuild of the watchers left it: watched,
// or why not (the system's own words travel beside the code).
inline constexpr std::string_view kWatchWatching = "WATCHING";
inline constexpr std::string_view kWatchDirMissing = "WATCH_DIR_MISSING";
inline constexpr std::string_view kWatchFailed = "WATCH_FAILED";

}  // namespace glimmerfold::platform
