#pragma once
// What a short code that the interface translates is about. A failure code forms or ends a
// failure message ("name: CODE"); a notice code travels beside a "notify" notice's English text,
// and says whether the notice is about one file or the whole run (whose text names no file).
// Each module that writes codes keeps its own and lists them in its tables; the interface's
// contract module is written from those tables.

#include <string_view>

namespace glimmerfold::infra::work {

enum class Concern { file, run };

struct NoticeCode {
  std::string_view code;
  Concern concern;
};

}  // namespace glimmerfold::infra::work
