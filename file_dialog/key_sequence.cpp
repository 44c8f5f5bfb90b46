#include "file_dialog/key_sequence.h"

#include <cwchar>

namespace {

constexpr char kEsc = '\x1B';
constexpr std::string_view kPasteStart = "\x1B[200~";
constexpr std::string_view kPasteEnd = "\x1B[201~";

DecodedKey named(NamedKey key, std::size_t length) { return {KeyPress::of(key), length}; }
DecodedKey ignored(std::size_t length) { return named(NamedKey::Other, length); }

/// The character at the start of `bytes` in the current locale: its length,
/// 0 when more bytes could complete it, or no value when the bytes start none.
std::optional<std::size_t> characterLength(std::string_view bytes, wchar_t& c) {
  std::mbstate_t state{};
  std::size_t used = std::mbrtowc(&c, bytes.data(), bytes.size(), &state);
  if (used == static_cast<std::size_t>(-2)) return 0;
  if (used == static_cast<std::size_t>(-1)) return std::nullopt;
  return used == 0 ? 1 : used;  // a zero byte is one character
}

/// The numbers of a parameter text "1;5": missing ones are 0.
std::vector<int> numbersOf(std::string_view parameters) {
  std::vector<int> numbers(1, 0);
  for (char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (numbers.back() < 100000) numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

MouseReport::Button buttonOf(int code) {
  if (code & 64) {
    switch (code & 3) {
      case 0: return MouseReport::Button::WheelUp;
      case 1: return MouseReport::Button::WheelDown;
      default: return MouseReport::Button::Other;
    }
  }
  switch (code & 3) {
    case 0: return MouseReport::Button::Left;
    case 1: return MouseReport::Button::Middle;
    case 2: return MouseReport::Button::Right;
    default: return MouseReport::Button::Other;
  }
}

/// A mouse report; motion while a button is held counts for nothing.
DecodedKey mouseKey(int code, bool pressed, int column, int row, std::size_t length) {
  if (code & 32) return ignored(length);
  MouseReport mouse;
  mouse.button = buttonOf(code);
  mouse.pressed = pressed;
  mouse.column = column;
  mouse.row = row;
  return {KeyPress::reported(mouse), length};
}

/// Ctrl (5), Alt (3) or both (7) with Left or Right move by words.
bool movesByWord(int modifier) { return modifier == 3 || modifier == 5 || modifier == 7; }

/// The cursor keys and Home and End, which end both ESC [ and ESC O
/// sequences; no value for any other final byte.
std::optional<DecodedKey> cursorKey(char final, int modifier, std::size_t length) {
  switch (final) {
    case 'A': return named(NamedKey::Up, length);
    case 'B': return named(NamedKey::Down, length);
    case 'C': return named(movesByWord(modifier) ? NamedKey::WordRight : NamedKey::Right, length);
    case 'D': return named(movesByWord(modifier) ? NamedKey::WordLeft : NamedKey::Left, length);
    case 'H': return named(NamedKey::Home, length);
    case 'F': return named(NamedKey::End, length);
    default: return std::nullopt;
  }
}

/// A complete control sequence: ESC [, `parameters`, `intermediates` and
/// `final`, `length` bytes in all.
DecodedKey controlSequence(std::string_view parameters, std::string_view intermediates,
                           char final, std::size_t length) {
  if (!parameters.empty() && parameters.front() == '<' && intermediates.empty() &&
      (final == 'M' || final == 'm')) {
    std::vector<int> n = numbersOf(parameters.substr(1));
    if (n.size() != 3 || n[1] < 1 || n[2] < 1) return ignored(length);
    return mouseKey(n[0], final == 'M', n[1] - 1, n[2] - 1, length);
  }
  // Private forms (ESC [ ? ..., ESC [ > ...) and intermediates are replies
  // or keys the dialog has no use for.
  if (!intermediates.empty() || parameters.find_first_of("<=>?") != std::string_view::npos)
    return ignored(length);
  std::vector<int> n = numbersOf(parameters);
  if (auto key = cursorKey(final, n.size() > 1 ? n[1] : 1, length)) return *key;
  switch (final) {
    case 'Z': return named(NamedKey::BackTab, length);
    // rxvt's Shift with the arrows.
    case 'a': return parameters.empty() ? named(NamedKey::Up, length) : ignored(length);
    case 'b': return parameters.empty() ? named(NamedKey::Down, length) : ignored(length);
    case 'c': return parameters.empty() ? named(NamedKey::Right, length) : ignored(length);
    case 'd': return parameters.empty() ? named(NamedKey::Left, length) : ignored(length);
    // rxvt ends the editing keys by "$" with Shift, "^" with Ctrl and "@"
    // with both where others end them by "~".
    case '~': case '$': case '^': case '@':
      switch (n[0]) {
        case 1: case 7: return named(NamedKey::Home, length);
        case 4: case 8: return named(NamedKey::End, length);
        case 3: return named(NamedKey::Delete, length);
        case 5: return named(NamedKey::PageUp, length);
        case 6: return named(NamedKey::PageDown, length);
        case 15: return n.size() == 1 ? named(NamedKey::F5, length) : ignored(length);
        // The end of a paste whose start was not seen.
        case 201: return ignored(length);
        default: return ignored(length);
      }
    default: return ignored(length);
  }
}

/// After ESC [: `rest` is what follows the two bytes.
std::optional<DecodedKey> afterBracket(std::string_view rest, bool complete) {
  if (!rest.empty() && rest.front() == 'M') {
    // The normal mouse report: button, column and row, each plus 32.
    if (rest.size() < 4) {
      if (complete) return ignored(2 + rest.size());
      return std::nullopt;
    }
    auto value = [&](std::size_t at) { return static_cast<unsigned char>(rest[at]) - 32; };
    int code = value(1);
    bool released = (code & 3) == 3 && !(code & 64);
    return mouseKey(code, !released, value(2) - 1, value(3) - 1, 6);
  }
  if (!rest.empty() && rest.front() == '[') {
    // The Linux console's F1 to F5: ESC [ [ and a letter.
    if (rest.size() < 2) return complete ? std::optional(ignored(3)) : std::nullopt;
    return rest[1] == 'E' ? named(NamedKey::F5, 4) : ignored(4);
  }
  std::size_t at = 0;
  while (at < rest.size() && rest[at] >= 0x30 && rest[at] <= 0x3F) ++at;
  std::size_t parametersEnd = at;
  // rxvt's "$" after a key's number ends the key, though it looks like the
  // start of more: nothing the terminal sends unasked goes on after it.
  if (at > 0 && at < rest.size() && rest[at] == '$' &&
      rest.substr(0, at).find_first_not_of("0123456789") == std::string_view::npos)
    return controlSequence(rest.substr(0, at), {}, '$', 2 + at + 1);
  while (at < rest.size() && rest[at] >= 0x20 && rest[at] <= 0x2F) ++at;
  if (at == rest.size()) return complete ? std::optional(ignored(2 + at)) : std::nullopt;
  char final = rest[at];
  // A byte that cannot end a sequence ends it unfinished; the byte stays.
  if (final < 0x40 || final > 0x7E) return ignored(2 + at);
  return controlSequence(rest.substr(0, parametersEnd),
                         rest.substr(parametersEnd, at - parametersEnd), final, 2 + at + 1);
}

/// After ESC O: the keys of the keypad and cursor keys in application mode.
std::optional<DecodedKey> afterO(std::string_view rest, bool complete) {
  std::size_t at = 0;
  while (at < rest.size() && ((rest[at] >= '0' && rest[at] <= '9') || rest[at] == ';')) ++at;
  if (at == rest.size()) return complete ? std::optional(ignored(2 + at)) : std::nullopt;
  std::size_t length = 2 + at + 1;
  int modifier = at > 0 ? numbersOf(rest.substr(0, at)).back() : 1;
  if (auto key = cursorKey(rest[at], modifier, length)) return *key;
  switch (rest[at]) {
    case 'M': return named(NamedKey::Enter, length);
    case 'a': return named(NamedKey::Up, length);         // rxvt's Ctrl+Up
    case 'b': return named(NamedKey::Down, length);       // rxvt's Ctrl+Down
    case 'c': return named(NamedKey::WordRight, length);  // rxvt's Ctrl+Right
    case 'd': return named(NamedKey::WordLeft, length);   // rxvt's Ctrl+Left
    default:
      if (rest[at] < 0x20 || rest[at] == 0x7F) return ignored(2 + at);
      return ignored(length);
  }
}

std::optional<DecodedKey> afterEscape(std::string_view pending, bool complete) {
  std::string_view rest = pending.substr(1);
  if (rest.empty()) return complete ? std::optional(DecodedKey{KeyPress::typed(L'\x1B'), 1})
                                    : std::nullopt;
  if (rest.front() == '[') return afterBracket(rest.substr(1), complete);
  if (rest.front() == 'O') return afterO(rest.substr(1), complete);
  if (rest.front() == kEsc) {
    // ESC ESC alone is Esc pressed twice; ESC before a sequence is Alt with
    // that key.
    if (rest.size() == 1 && complete) return DecodedKey{KeyPress::typed(L'\x1B'), 1};
    std::optional<DecodedKey> inner = afterEscape(rest, complete);
    if (!inner) return std::nullopt;
    if (inner->length == 1) return DecodedKey{KeyPress::typed(L'\x1B'), 1};
    return ignored(1 + inner->length);
  }
  // Alt with a character (or a control) is ESC before it; Alt+B and Alt+F
  // move by words, as in a shell.
  if (rest.front() == 'b') return named(NamedKey::WordLeft, 2);
  if (rest.front() == 'f') return named(NamedKey::WordRight, 2);
  wchar_t c;
  std::optional<std::size_t> length = characterLength(rest, c);
  if (!length) return ignored(2);
  if (*length == 0) return complete ? std::optional(ignored(pending.size())) : std::nullopt;
  return ignored(1 + *length);
}

}  // namespace

bool startsUnfinishedPaste(std::string_view pending) {
  return pending.starts_with(kPasteStart) &&
         pending.find(kPasteEnd, kPasteStart.size()) == std::string_view::npos;
}

std::optional<DecodedKey> decodeKey(std::string_view pending, bool complete,
                                    const std::vector<DescribedKey>& described) {
  if (pending.empty()) return std::nullopt;
  if (pending.starts_with(kPasteStart)) {
    // Every byte up to the end mark was pasted, controls and escapes too.
    std::size_t end = pending.find(kPasteEnd, kPasteStart.size());
    if (end == std::string_view::npos) {
      if (!complete) return std::nullopt;
      return DecodedKey{KeyPress::pasted(std::string(pending.substr(kPasteStart.size()))),
                        pending.size()};
    }
    std::string_view text = pending.substr(kPasteStart.size(), end - kPasteStart.size());
    return DecodedKey{KeyPress::pasted(std::string(text)), end + kPasteEnd.size()};
  }
  if (pending.front() == kEsc) {
    const DescribedKey* best = nullptr;
    bool longerMayCome = false;
    for (const DescribedKey& key : described) {
      if (key.bytes.size() < 2) continue;
      if (pending.starts_with(key.bytes)) {
        if (best == nullptr || key.bytes.size() > best->bytes.size()) best = &key;
      } else if (std::string_view(key.bytes).starts_with(pending)) {
        longerMayCome = true;
      }
    }
    if (longerMayCome && !complete) return std::nullopt;
    if (best != nullptr) return named(best->key, best->bytes.size());
    return afterEscape(pending, complete);
  }
  wchar_t c;
  std::optional<std::size_t> length = characterLength(pending, c);
  if (!length) return ignored(1);
  if (*length == 0) return complete ? std::optional(ignored(1)) : std::nullopt;
  return DecodedKey{KeyPress::typed(c), *length};
}
