#pragma once
// The vision engines' codes: the failures of Real-ESRGAN, of the cut-out inference program and
// of the engines' installation, and the notices of the vision stage.

#include <array>
#include <string_view>

#include "infra/work/codes.hpp"

namespace glimmerfold::infra::vision {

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

inline constexpr std::array kFailureCodes{
    work::WordedCode{kRealesrganNotFound, "plans.needRealesrgan"},
    work::WordedCode{kRealesrganNoGpu, "home.realesrganNoGpu"},
    work::WordedCode{kRealesrganTimeout, "home.realesrganTimeout"},
    work::WordedCode{kCutoutNotFound, "plans.needInfer"},
    work::WordedCode{kCutoutModelMissing, "home.cutoutModelMissing"},
    work::WordedCode{kCutoutTimeout, "home.cutoutTimeout"},
};

// The installation's failures, which the settings screen words for each engine.
inline constexpr std::array kInstallCodes{kInferDownloadUnavailable, kDownloadFailed,
                                          kExtractFailed};

// The stage's notices, each about one file.
inline constexpr std::string_view kUpscaleSkippedAnimated = "UPSCALE_SKIPPED_ANIMATED";
inline constexpr std::string_view kCutoutSkippedAnimated = "CUTOUT_SKIPPED_ANIMATED";

inline constexpr std::array kNoticeCodes{
    work::NoticeCode{kUpscaleSkippedAnimated, work::Concern::file, "home.notice.upscaleSkipped"},
    work::NoticeCode{kCutoutSkippedAnimated, work::Concern::file, "home.notice.cutoutSkipped"},
};

}  // namespace glimmerfold::infra::vision
