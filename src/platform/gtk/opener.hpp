#pragma once
// The desktop's default handlers through GIO: addresses and files open with the program the
// user chose for them; files are shown in the file manager through its D-Bus interface
// (org.freedesktop.FileManager1), or by opening their folders when no file manager answers.

#include "platform/opener.hpp"

namespace glimmerfold::platform::gtk {

class GioOpener final : public Opener {
 public:
  // Any thread.
  std::expected<void, std::string> open_url(std::string_view url) override;
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal(const std::vector<std::filesystem::path>& paths) override;
};

// The program's one opener; it holds no state, so it lives for the whole process.
GioOpener& desktop_opener();

}  // namespace glimmerfold::platform::gtk
