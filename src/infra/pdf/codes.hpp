#pragma once
// Ghostscript's failure codes, which form or end a failure message.

#include <array>
#include <string_view>

#include "infra/work/codes.hpp"

namespace glimmerfold::infra::pdf {

inline constexpr std::string_view kGsNotFound = "GS_NOT_FOUND";
inline constexpr std::string_view kGsTimeout = "GS_TIMEOUT";
inline constexpr std::string_view kPdfEncrypted = "PDF_ENCRYPTED";

inline constexpr std::array kFailureCodes{
    work::WordedCode{kGsNotFound, "plans.needGs"},
    work::WordedCode{kGsTimeout, "home.gsTimeout"},
    work::WordedCode{kPdfEncrypted, "home.pdfEncrypted"},
};

}  // namespace glimmerfold::infra::pdf
