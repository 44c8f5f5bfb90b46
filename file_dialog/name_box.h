#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// The editable name box of a file dialog. It holds whole characters, each
/// as the bytes the keyboard gave, so editing never splits one; the cursor
/// moves and deletes by what shows as one character (a letter and its
/// marks, an emoji joined of several, a flag), as the screen shows them.
class NameBox {
 public:
  /// Starts with `text`, marked so that the first typed character replaces
  /// it, as in a desktop dialog.
  explicit NameBox(std::string_view text = {});

  /// The text as bytes.
  std::string text() const;
  /// The bytes of the characters before the cursor.
  std::string textBeforeCursor() const;
  /// The cursor's position in characters from the start.
  std::size_t cursor() const { return cursor_; }
  /// True while the whole text is marked to be replaced.
  bool marked() const { return marked_; }
  bool empty() const { return characters_.empty(); }
  /// The byte offsets in text() where the cursor can stand, between what
  /// shows as characters: the start and the end among them.
  std::vector<std::size_t> cursorStops() const;

  /// Types one character (its bytes).
  void type(std::string character);
  /// Inserts `text` at the cursor, as a paste: its characters told apart by
  /// the locale, every byte kept. A marked text is replaced.
  void insert(std::string_view text);
  /// Sets the text anew, cursor at its end, nothing marked. REQUIRES: the
  /// locale the text is typed in, which tells its characters apart.
  void set(std::string_view text);

  void backspace();          ///< deletes the character before the cursor
  void deleteForward();      ///< deletes the character under the cursor
  void left();
  void right();
  void home();
  void end();
  void clearToStart();       ///< Ctrl+U: deletes everything before the cursor
  void clearToEnd();         ///< Ctrl+K: deletes the cursor's character and all after it
  void deleteWordBackward(); ///< Ctrl+W: deletes back to the previous blank or '/'
  void wordLeft();           ///< to the start of this or the previous word
  void wordRight();          ///< to the end of this or the next word

 private:
  /// Editing keys act on the text as it stands; the mark goes.
  void unmark() { marked_ = false; }
  void eraseBefore(std::size_t from);
  /// True when character `at` shows as part of the one before it.
  bool joinsPrevious(std::size_t at) const;
  /// The start of what shows as the character before `at`.
  std::size_t shownStartBefore(std::size_t at) const;
  /// The end of what shows as the character at `at`.
  std::size_t shownEndAfter(std::size_t at) const;
  /// Blanks and '/' part the words of a name.
  bool isSeparator(std::size_t at) const;
  std::size_t previousWordStart() const;
  /// `text` as whole characters of the locale; a byte that starts none
  /// stands alone.
  static std::vector<std::string> charactersOf(std::string_view text);

  std::vector<std::string> characters_;
  std::size_t cursor_ = 0;
  bool marked_ = false;
};
