#pragma once

#include <optional>
#include <string>
#include <string_view>

/// The one character that `base` followed by `mark` stands for in Unicode
/// (か and the voiced mark are が; a Hangul lead and vowel, or syllable and
/// tail, are their syllable); no value when there is none.
std::optional<char32_t> composedPair(char32_t base, char32_t mark);

/// `text` (UTF-8) with each character and the marks after it joined where
/// Unicode has one character for them, as names written in decomposed form
/// (by some systems) are shown and typed: decomposed and composed spellings
/// of a name come out the same. Bytes that form no character stay as they
/// are.
std::string composedUtf8(std::string_view text);
