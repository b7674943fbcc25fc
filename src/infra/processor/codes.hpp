#pragma once
// The codes of the pipeline's "notify" notices, with what each is about.

#include <array>
#include <string_view>

#include "infra/work/codes.hpp"

namespace glimmerfold::infra::processor {

// About one file,
inline constexpr std::string_view kFileFailed = "FILE_FAILED";
inline constexpr std::string_view kCutoutSavedAsPng = "CUTOUT_SAVED_AS_PNG";
inline constexpr std::string_view kNoEncoderSavedAsPng = "NO_ENCODER_SAVED_AS_PNG";
inline constexpr std::string_view kMetadataKept = "METADATA_KEPT";
// and about the whole run (their text names no file).
inline constexpr std::string_view kWatermarkNoComposite = "WATERMARK_NO_COMPOSITE";
inline constexpr std::string_view kWatermarkNoReplicate = "WATERMARK_NO_REPLICATE";

inline constexpr std::array kNoticeCodes{
    // Its text ends with the failure's code, which words it.
    work::NoticeCode{kFileFailed, work::Concern::file, {}},
    work::NoticeCode{kCutoutSavedAsPng, work::Concern::file, "home.notice.cutoutPng"},
    work::NoticeCode{kNoEncoderSavedAsPng, work::Concern::file, "home.notice.svgBmpPng"},
    work::NoticeCode{kMetadataKept, work::Concern::file, "home.notice.metadataKept"},
    work::NoticeCode{kWatermarkNoComposite, work::Concern::run, "home.notice.watermarkNoComposite"},
    work::NoticeCode{kWatermarkNoReplicate, work::Concern::run, "home.notice.watermarkNoReplicate"},
};

}  // namespace glimmerfold::infra::processor
