#pragma once
// Where the page's files come from: the web view asks for a path below glimmerfold://localhost/
// and gets the bytes and their content type.

#include <optional>
#include <string>
#include <string_view>

namespace glimmerfold::platform {

struct Asset {
  std::string bytes;
  std::string content_type;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Any thread. `path` begins with "/" ("/index.html", "/assets/app.js"); none when unknown.
  virtual std::optional<Asset> lookup(std::string_view path) const = 0;
};

}  // namespace glimmerfold::platform
