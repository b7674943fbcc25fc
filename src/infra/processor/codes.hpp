#pragma once
// The codes of the pipeline's "notify" notices, with what each is about, and of its own failures.

#include <array>
#include <string_view>
#include <tuple>

#include "infra/pdf/codes.hpp"
#include "infra/vision/codes.hpp"
#include "infra/work/codes.hpp"
#include "platform/error_codes.hpp"

namespace glimmerfold::infra::processor {

// About one file,
inline constexpr std::string_view kFileFailed = "FILE_FAILED";
inline constexpr std::string_view kCutoutSavedAsPng = "CUTOUT_SAVED_AS_PNG";
inline constexpr std::string_view kNoEncoderSavedAsPng = "NO_ENCODER_SAVED_AS_PNG";
inline constexpr std::string_view kMetadataKept = "METADATA_KEPT";
inline constexpr std::string_view kPagesDropped = "PAGES_DROPPED";
// and about the whole run (their text names no file).
inline constexpr std::string_view kWatermarkNoComposite = "WATERMARK_NO_COMPOSITE";
inline constexpr std::string_view kWatermarkNoReplicate = "WATERMARK_NO_REPLICATE";

inline constexpr std::array kNoticeCodes{
    // Its failure's code, which words it, travels in a field of its own.
    work::NoticeCode{kFileFailed, work::Concern::file, {}},
    work::NoticeCode{kCutoutSavedAsPng, work::Concern::file, "home.notice.cutoutPng"},
    work::NoticeCode{kNoEncoderSavedAsPng, work::Concern::file, "home.notice.svgBmpPng"},
    work::NoticeCode{kMetadataKept, work::Concern::file, "home.notice.metadataKept"},
    work::NoticeCode{kPagesDropped, work::Concern::file, "home.notice.pagesDropped"},
    work::NoticeCode{kWatermarkNoComposite, work::Concern::run, "home.notice.watermarkNoComposite"},
    work::NoticeCode{kWatermarkNoReplicate, work::Concern::run, "home.notice.watermarkNoReplicate"},
};

// A file left as it is because its output, which would have replaced it, cannot hold all of
// its pages or frames.
inline constexpr std::string_view kPagesNotKept = "PAGES_NOT_KEPT";

inline constexpr std::array kFailureCodes{
    work::WordedCode{kPagesNotKept, "home.pagesNotKept"},
};

// Every module's failure codes, in the order the interface lists them: the one list that both
// failure_code (outcome.hpp) looks in and the interface's FailureCode type is made of.
inline constexpr std::tuple kFailureTables{&platform::kFailureCodes, &pdf::kFailureCodes,
                                           &vision::kFailureCodes, &kFailureCodes};

}  // namespace glimmerfold::infra::processor
