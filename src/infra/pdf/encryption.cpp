/*
 * Finds an /Encrypt name by walking PDF bytes through a small state machine instead of parsing the
 * document. feed takes one character at a time and collects tokens only in object mode, and
 * end_token judges each finished token and may switch to stream mode. All state lives in the
 * EncryptionScan object, so a name or keyword cut between two pieces is still recognised. A token
 * is judged only when the character after it arrives, which is why both callers feed one last
 * space before they ask for the result.
 */
#include "infra/pdf/encryption.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

namespace glimmerfold::infra::pdf {
namespace {

// The fallback to 1 after 7 matched characters in feed fits this spelling only.
constexpr std::string_view kEndStream = "endstream";

bool is_space(char c) {
  return c == '\0' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
         c == '}' || c == '/' || c == '%';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A name token as the file spells it ("/Encr#79pt") turned into the name it stands for.
std::string decoded_name(std::string_view raw) {
  // In "/Encr#79pt" the pair 7 and 9 gives 7 * 16 + 9 = 121, the letter "y". A "#" without two hex
  // digits after it stays as it is.
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '#' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 &&
        hex_value(raw[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2]));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

}  // namespace

void EncryptionScan::end_token(char next) {
  const std::string_view token(token_, token_size_);
  // A token that overflowed token_ holds only its first 32 characters, so it is not compared.
  // "/Encrypt" with all seven letters escaped takes 1 + 7 * 3 = 22 characters and still fits.
  if (!token_long_) {
    if (token.starts_with('/') && decoded_name(token) == "/Encrypt") found_ = true;
    // The keyword ends with its line end; the stream's bytes follow.
    if (token == "stream" && (next == '\r' || next == '\n')) {
      mode_ = Mode::stream;
      matched_ = 0;
    }
  }
  token_size_ = 0;
  token_long_ = false;
}

void EncryptionScan::feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (found_) return;
    switch (mode_) {
      case Mode::comment:
        if (c == '\r' || c == '\n') mode_ = Mode::object;
        break;
      case Mode::string:
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '(') {
          // Balanced parentheses may stand unescaped in a string: "(a(b)c)" takes the depth 1, 2,
          // 1, 0, and only the last one ends it.
          ++depth_;
        } else if (c == ')' && --depth_ == 0) {
          mode_ = Mode::object;
        }
        break;
      case Mode::stream:
        // "endstream" repeats no longer start of itself than its "e": after "endstre" and a
        // mismatch, that last "e" may begin the keyword.
        while (true) {
          // A mismatch retries the same character against a shorter start. In "endstrendstream"
          // the second "n" fails at 7, falls back to 1 and matches there, so the keyword is still
          // found.
          if (c == kEndStream[matched_]) {
            if (++matched_ == kEndStream.size()) mode_ = Mode::object;
            break;
          }
          if (matched_ == 0) break;
          matched_ = matched_ == 7 ? 1 : 0;
        }
        break;
      case Mode::object:
        if (!is_space(c) && !is_delimiter(c)) {
          if (token_size_ < sizeof token_) {
            token_[token_size_++] = c;
          } else {
            token_long_ = true;
          }
          break;
        }
        if (token_size_ > 0) end_token(c);
        // end_token may just have entered stream mode; the line end that closed the keyword must
        // not be read as object syntax.
        if (mode_ != Mode::object) break;
        if (c == '/') {
          token_[token_size_++] = c;  // a name begins
        } else if (c == '%') {
          mode_ = Mode::comment;
        } else if (c == '(') {
          mode_ = Mode::string;
          depth_ = 1;
          escaped_ = false;
        }
        break;
    }
  }
}

bool has_encryption_dictionary(std::string_view pdf_bytes) {
  EncryptionScan scan;
  scan.feed(pdf_bytes);
  scan.feed(" ");  // a name at the very end ends there
  return scan.found();
}

std::expected<bool, std::error_code> is_encrypted_pdf(const std::filesystem::path& pdf) {
  const int fd = ::open(pdf.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
  EncryptionScan scan;
  std::array<char, 1 << 16> buffer;
  std::error_code error;
  while (!scan.found()) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read is no failure, so the same read is tried again.
    if (got < 0 && errno == EINTR) continue;
    // errno is saved here because the close below may overwrite it.
    if (got < 0) error = std::error_code(errno, std::system_category());
    if (got <= 0) break;
    scan.feed({buffer.data(), static_cast<std::size_t>(got)});
  }
  ::close(fd);
  if (error) return std::unexpected(error);
  scan.feed(" ");
  return scan.found();
}

}  // namespace glimmerfold::infra::pdf
