#include "file_dialog/name_box.h"

#include <cwchar>

NameBox::NameBox(std::string_view text) {
  set(text);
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

void NameBox::type(std::string character) {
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

void NameBox::backspace() {
  if (marked_) return set({});
  if (cursor_ > 0) eraseBefore(cursor_ - 1);
}

void NameBox::deleteForward() {
  if (marked_) return set({});
  if (cursor_ < characters_.size())
    characters_.erase(characters_.begin() + static_cast<std::ptrdiff_t>(cursor_));
}

void NameBox::left() {
  unmark();
  if (cursor_ > 0) --cursor_;
}

void NameBox::right() {
  unmark();
  if (cursor_ < characters_.size()) ++cursor_;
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
  unmark();
  while (cursor_ < characters_.size() && isSeparator(cursor_)) ++cursor_;
  while (cursor_ < characters_.size() && !isSeparator(cursor_)) ++cursor_;
}

void NameBox::eraseBefore(std::size_t from) {
  characters_.erase(characters_.begin() + static_cast<std::ptrdiff_t>(from),
                    characters_.begin() + static_cast<std::ptrdiff_t>(cursor_));
  cursor_ = from;
}
