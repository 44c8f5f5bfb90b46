// Gives the stream dialog arbitrary typed bytes and arbitrary limits, and
// checks its choice against the line it should have taken: the path whole and
// within its limit, the name the start of the path's last part, within its
// limit and never cut inside a character.
// Input: the name limit, the path limit in halves, then what follows the
// last answer on the console.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "file_dialog/file_choice.h"
#include "file_dialog/stream_file_dialog.h"
#include "fuzz/fuzz_check.h"
#include "platform/console.h"
#include "platform/directory_listing.h"

namespace {

/// `line` as a path: taken from the current directory when relative.
std::string asPath(std::string_view line) {
  if (line.front() == '/') return std::string(line);
  std::string path = currentDirectory();
  if (!path.ends_with('/')) path += '/';
  return path + std::string(line);
}

/// The path the typed bytes name: the line after the rest of the answer's
/// line, byte for byte without its line feed, taken from the current
/// directory when relative; without a final CR only when no file has the
/// name with it (or that name cannot be chosen, its path longer than
/// `pathLimit` allows); without the blanks it starts with only when the
/// name with them leads to no file and the name without them does. No value
/// when there is no such line or it holds nothing but blanks.
std::optional<std::string> expectedPath(std::string_view typed, std::size_t pathLimit) {
  std::size_t end = typed.find('\n');
  if (end == std::string_view::npos || end + 1 == typed.size()) return std::nullopt;
  std::string_view line = typed.substr(end + 1);
  line = line.substr(0, line.find('\n'));
  // A line holding a NUL byte names no file.
  if (line.find('\0') != std::string_view::npos) return std::nullopt;
  if (line.ends_with('\r') &&
      (asPath(line).size() + 1 > pathLimit || nothingNamed(asPath(line))))
    line.remove_suffix(1);
  // Blanks alone are nothing typed.
  const std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  auto namesAFile = [pathLimit](std::string_view text) {
    return asPath(text).size() + 1 <= pathLimit && !nothingNamed(asPath(text));
  };
  if (start > 0 && !namesAFile(line) && namesAFile(line.substr(start))) line.remove_prefix(start);
  return asPath(line);
}

bool isUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

/// Bytes of the UTF-8 character at the start of `text`: a lead byte and as
/// many continuation bytes as it announces. 0 when none starts there.
std::size_t utf8CharacterAt(std::string_view text) {
  unsigned char lead = static_cast<unsigned char>(text[0]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC0 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF7 ? 4 : 0;
  if (length == 0 || length > text.size()) return 0;
  for (std::size_t at = 1; at < length; ++at)
    if (!isUtf8Continuation(static_cast<unsigned char>(text[at]))) return 0;
  return length;
}

/// Bytes of the CP932 character at the start of `text`: a lead byte always
/// takes the next one (trail bytes overlap the single-byte range, so only a
/// walk from the start tells characters apart). 0 for a lead at the end.
std::size_t cp932CharacterAt(std::string_view text) {
  unsigned char lead = static_cast<unsigned char>(text[0]);
  bool isLead = (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC);
  if (!isLead) return 1;
  return text.size() >= 2 ? 2 : 0;
}

/// Checks the cut of `whole` after `kept` bytes, given `room` bytes: never
/// inside a character, close to `room`, and for text made only of
/// characters, at the last character that fits.
void checkCut(std::string_view whole, std::size_t kept, std::size_t room) {
  bool onlyCharacters = true;
  std::size_t lastFitting = 0;
  for (std::size_t at = 0; at < whole.size();) {
    std::string_view from = whole.substr(at);
    std::size_t length = kConsoleCharset == ConsoleCharset::Cp932 ? cp932CharacterAt(from)
                                                                  : utf8CharacterAt(from);
    if (length == 0) {
      length = 1;  // a byte that forms no character may be cut anywhere
      onlyCharacters = false;
    } else {
      check(kept <= at || kept >= at + length, "the name is not cut inside a character");
    }
    if (at + length <= room) lastFitting = at + length;
    at += length;
  }
  std::size_t widest = kConsoleCharset == ConsoleCharset::Cp932 ? 2 : 4;
  check(kept + widest > room, "the name is cut close to its limit");
  if (onlyCharacters) check(kept == lastFitting, "text is cut after the last character that fits");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  FileDialogRequest request;
  request.nameLimit = data[0] % 96;
  request.pathLimit = std::size_t{data[1]} * 2;
  std::string typed(reinterpret_cast<const char*>(data + 2), size - 2);

  std::FILE* input = fmemopen(typed.data(), typed.size(), "r");
  check(input != nullptr, "typed bytes open as a stream");
  std::optional<FileChoice> choice = StreamFileDialog(input).choose(request);
  std::fclose(input);

  std::optional<std::string> path = expectedPath(typed, request.pathLimit);
  if (path && path->size() + 1 > request.pathLimit) path.reset();
  check(choice.has_value() == path.has_value(), "a choice is made exactly when a path fits");
  if (!choice) return 0;
  check(choice->path == *path, "the path is the typed line, whole");

  std::string_view lastPart = choice->path;
  lastPart.remove_prefix(lastPart.rfind('/') + 1);
  std::size_t room = request.nameLimit > 0 ? request.nameLimit - 1 : 0;
  check(choice->name.size() <= room, "the name fits its limit with its terminator");
  check(lastPart.starts_with(choice->name), "the name is the start of the path's last part");
  if (lastPart.size() <= room) check(choice->name == lastPart, "a name that fits is whole");
  else checkCut(lastPart, choice->name.size(), room);
  return 0;
}
