#pragma once
// The native one-file open dialog as the file-pick commands see it.

#include <functional>
#include <optional>
#include <string>

namespace glimmerfold::platform {

class FileOpenDialog {
 public:
  virtual ~FileOpenDialog() = default;
  // Any thread: shows a dialog for one file with every option at the system's default (no
  // title, filter, folder or owner window) and returns at once. `done` runs at most once, with
  // the chosen path or nullopt on cancel; dropping it uncalled means no answer will come.
  virtual void open_one_file(std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace glimmerfold::platform
