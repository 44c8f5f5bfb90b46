#pragma once

#include <cstddef>
#include <string_view>

/// The order people expect names in (UTF-8): letters without regard to their
/// case (A-Z as a-z), a Latin letter with a mark beside its base letter,
/// composed or not ("Äpfel" by "apple"), the full-width forms as their ASCII
/// counterparts, runs of digits of either width by their value ("file2"
/// before "file10", "ファイル２" before "ファイル１０"), every other character
/// by its code; names that differ only in those ways in byte order, so that
/// no two names tie.
bool comesBefore(std::string_view a, std::string_view b);

/// `c` as a small letter where it is a capital the order takes alike with
/// its small letter: A-Z, the full-width Ａ-Ｚ and the Latin letters with
/// marks (É as é, Ÿ as ÿ); any other character as itself. Typed names and
/// filters ignore case by it, as the order does.
char32_t smallLetterOf(char32_t c);
/// The character at byte `at` of `text` (UTF-8) as smallLetterOf takes it,
/// and in `length` the bytes it takes; a byte that starts no character is a
/// value of its own, after every character. REQUIRES: at < size.
char32_t smallLetterAt(std::string_view text, std::size_t at, std::size_t& length);
