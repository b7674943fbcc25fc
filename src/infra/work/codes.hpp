#pragma once
// What a short code that the interface translates is about, and the message key of the text
// it is shown by. A failure code forms or ends a failure message ("name: CODE"); a notice code
// travels beside a "notify" notice's English text, and says whether the notice is about one file
// or the whole run (whose text names no file). Each module that writes codes keeps its own and
// lists them in its tables with their message keys; the interface's contract module is written
// from those tables, and its type check refuses a key that no catalogue holds.

#include <string_view>

#include "platform/error_codes.hpp"

namespace glimmerfold::infra::work {

enum class Concern { file, run };

using platform::WordedCode;

struct NoticeCode {
  std::string_view code;
  Concern concern;
  // Empty only for a notice worded by the failure code it carries in a field of its own.
  std::string_view message_key;
};

}  // namespace glimmerfold::infra::work
