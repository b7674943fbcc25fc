#pragma once
// Whether a PDF is protected: its trailer has an encryption dictionary (/Encrypt). Ghostscript
// opens a file whose password guards only printing, copying or changes without asking for it,
// and pdfwrite writes it without its protection; such a file is never rewritten.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace glimmerfold::infra::pdf {

// Reads a PDF's bytes in order, in pieces of any size, and notes an /Encrypt name in its object
// syntax: outside literal strings, comments and stream data (a page's text, an image's bytes), and
// with the "#xx" escapes of a name decoded. The trailer (classic or cross-reference stream) is
// never compressed or encrypted, so a protected file always shows one; an unprotected file has
// none, the name having no other use.
class EncryptionScan {
 public:
  void feed(std::string_view bytes);
  bool found() const { return found_; }

 private:
  enum class Mode { object, comment, string, stream };
  void end_token(char next);

  Mode mode_ = Mode::object;
  char token_[32]{};  // the regular characters of the token being read
  std::size_t token_size_ = 0;
  bool token_long_ = false;  // longer than token_: no name that matters
  int depth_ = 0;            // of parentheses in a literal string
  bool escaped_ = false;     // a backslash came before, in a literal string
  std::size_t matched_ = 0;  // of "endstream", in stream data
  bool found_ = false;
};

bool has_encryption_dictionary(std::string_view pdf_bytes);

// Reads the whole file; the error is the reading's.
std::expected<bool, std::error_code> is_encrypted_pdf(const std::filesystem::path& pdf);

}  // namespace glimmerfold::infra::pdf
