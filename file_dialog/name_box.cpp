/*
 * Keeps an editable line as a list of byte strings and a cursor that counts list elements, not
 * bytes. Text given whole is cut up by charactersOf under the current locale, while type() stores
 * its argument as one element unexamined. joinsPrevious decides whether an element shows with its
 * neighbour, and shownStartBefore and shownEndAfter repeat that test to find the limits that left,
 * right, backspace and deleteForward use. Word moves go by blanks and slashes instead. The cursor
 * must stay between 0 and the list's size, since edits build iterators from it.
 */
#include "file_dialog/name_box.h"

#include <cwchar>
#include <cwctype>

#include "text/inert_text.h"

namespace {

/// The code point of `character` in the locale; 0 when it forms none.
char32_t codeOf(const std::string& character) {
  wchar_t c = 0;
  std::mbstate_t state{};
  std::size_t used = std::mbrtowc(&c, character.data(), character.size(), &state);
  // Bytes left over, an incomplete character and an invalid one all fail this comparison, the last
  // two because mbrtowc reports them as huge values.
  return used == character.size() ? static_cast<char32_t>(c) : 0;
}

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

/// Variation selectors and skin tones: they change the character before.
bool modifiesPrevious(char32_t c) {
  return c == 0xFE0E || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF);
}

}  // namespace

NameBox::NameBox(std::string_view text) {
  set(text);
  // Has to follow set(), which clears the mark; an empty text has nothing to replace and stays
  // unmarked.
  marked_ = !characters_.empty();
}

std::string NameBox::text() const {
  std::string text;
  for (const std::string& character : characters_) text += character;
  return text;
}

std::string NameBox::textBeforeCursor() const {
  std::string text;
  for (std::size_t i = 0; i < cursor_; ++i) text += characters_[i];
  return text;
}

std::vector<std::size_t> NameBox::cursorStops() const {
  std::vector<std::size_t> stops{0};
  std::size_t bytes = 0;
  for (std::size_t at = 0; at < characters_.size();) {
    // A stop is added only after a whole shown group: in UTF-8, "a" then a three-byte letter with
    // a three-byte mark gives 0, 1, 7.
    std::size_t end = shownEndAfter(at);
    for (; at < end; ++at) bytes += characters_[at].size();
    stops.push_back(bytes);
  }
  return stops;
}

void NameBox::type(std::string character) {
  // Emptying through set() also puts the cursor at 0, so the insertion below stays in range.
  if (marked_) set({});
  characters_.insert(characters_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                     std::move(character));
  ++cursor_;
}

std::vector<std::string> NameBox::charactersOf(std::string_view text) {
  std::vector<std::string> characters;
  std::mbstate_t state{};
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = std::mbrlen(text.data() + at, text.size() - at, &state);
    // mbrlen gives 0 for a null byte, which would stall the loop, and values near the top of
    // size_t for invalid or cut-off input. Each case takes one byte, and the state is reset
    // because an error leaves it unusable.
    if (length == 0 || length > text.size() - at) {
      length = 1;
      state = std::mbstate_t{};
    }
    characters.emplace_back(text.substr(at, length));
    at += length;
  }
  return characters;
}

void NameBox::set(std::string_view text) {
  characters_ = charactersOf(text);
  cursor_ = characters_.size();
  marked_ = false;
}

void NameBox::insert(std::string_view text) {
  if (marked_) set({});
  std::vector<std::string> inserted = charactersOf(text);
  characters_.insert(characters_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                     inserted.begin(), inserted.end());
  cursor_ += inserted.size();
}

bool NameBox::joinsPrevious(std::size_t at) const {
  if (at == 0 || at >= characters_.size()) return false;
  char32_t c = codeOf(characters_[at]), before = codeOf(characters_[at - 1]);
  if (c == 0 || before == 0) return false;
  char32_t after = at + 1 < characters_.size() ? codeOf(characters_[at + 1]) : 0;
  if (c == 0x200D) return joinsPictographs(before, c, after);
  // The element after a joiner belongs to the group only if the joiner itself links two
  // pictographs, so both sides of the joiner are looked at again.
  if (before == 0x200D)
    return at >= 2 && joinsPictographs(codeOf(characters_[at - 2]), before, c);
  // Tested ahead of the width check below, which a skin tone would not pass, having a width of its
  // own.
  if (modifiesPrevious(c)) return true;
  if (isRegionalIndicator(c) && isRegionalIndicator(before)) {
    // Flags are pairs: this one ends a pair when an odd number come before.
    std::size_t run = 0;
    while (run < at && isRegionalIndicator(codeOf(characters_[at - 1 - run]))) ++run;
    // With two flags after "a", elements 1 to 4 are indicators: element 2 has one before it and
    // joins, 3 has two and starts the next flag, 4 has three and joins.
    return run % 2 == 1;
  }
  // A mark, shown over the character before it.
  return ::wcwidth(static_cast<wchar_t>(c)) == 0 && std::iswprint(static_cast<wint_t>(c)) &&
         !mustBeEscaped(c);
}

// Goes back at least one element, then on while the element reached joins its predecessor. For "a"
// and a family of five elements, 6 leads to 5 and down to 1, where the first person does not join
// the "a".
std::size_t NameBox::shownStartBefore(std::size_t at) const {
  if (at == 0) return 0;
  std::size_t from = at - 1;
  while (from > 0 && joinsPrevious(from)) --from;
  return from;
}

std::size_t NameBox::shownEndAfter(std::size_t at) const {
  if (at >= characters_.size()) return characters_.size();
  std::size_t to = at + 1;
  while (to < characters_.size() && joinsPrevious(to)) ++to;
  return to;
}

void NameBox::backspace() {
  if (marked_) return set({});
  if (cursor_ > 0) eraseBefore(shownStartBefore(cursor_));
}

void NameBox::deleteForward() {
  if (marked_) return set({});
  // The cursor keeps its index, as the erased elements lie after it.
  if (cursor_ < characters_.size())
    characters_.erase(characters_.begin() + static_cast<std::ptrdiff_t>(cursor_),
                      characters_.begin() + static_cast<std::ptrdiff_t>(shownEndAfter(cursor_)));
}

void NameBox::left() {
  unmark();
  cursor_ = shownStartBefore(cursor_);
}

void NameBox::right() {
  unmark();
  cursor_ = shownEndAfter(cursor_);
}

void NameBox::home() {
  unmark();
  cursor_ = 0;
}

void NameBox::end() {
  unmark();
  cursor_ = characters_.size();
}

void NameBox::clearToEnd() {
  unmark();
  characters_.erase(characters_.begin() + static_cast<std::ptrdiff_t>(cursor_), characters_.end());
}

void NameBox::clearToStart() {
  unmark();
  eraseBefore(0);
}

bool NameBox::isSeparator(std::size_t at) const {
  return characters_[at] == " " || characters_[at] == "/";
}

std::size_t NameBox::previousWordStart() const {
  // Separators next to the cursor are passed first, then the word: in "dir/sub/" the cursor goes
  // from 8 to 7, then to 4.
  std::size_t from = cursor_;
  while (from > 0 && isSeparator(from - 1)) --from;
  while (from > 0 && !isSeparator(from - 1)) --from;
  return from;
}

void NameBox::deleteWordBackward() {
  unmark();
  eraseBefore(previousWordStart());
}

void NameBox::wordLeft() {
  unmark();
  cursor_ = previousWordStart();
}

void NameBox::wordRight() {
  // Mirrors previousWordStart, so it stops at a word's end: in "dir/sub file" it goes from 0 to 3,
  // then to 7.
  unmark();
  while (cursor_ < characters_.size() && isSeparator(cursor_)) ++cursor_;
  while (cursor_ < characters_.size() && !isSeparator(cursor_)) ++cursor_;
}

// Requires `from` to be no greater than the cursor. The cursor must drop to `from` afterwards, or
// it could point past the shortened list.
void NameBox::eraseBefore(std::size_t from) {
  characters_.erase(characters_.begin() + static_cast<std::ptrdiff_t>(from),
                    characters_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  cursor_ = from;
}
