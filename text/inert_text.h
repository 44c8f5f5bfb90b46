#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

/// True for characters a shown name must not hold as they are: controls
/// (C0, DEL, C1), which a terminal would obey, and invisible or
/// direction-changing format characters (zero-width ones, bidirectional
/// embeddings, overrides and isolates, fillers, tags), with which one name
/// could pass for another.
bool mustBeEscaped(char32_t c);

/// True when `c` is a zero-width joiner (U+200D) between two pictographs
/// (`before` and `after`): it is then part of one emoji (a family, a
/// profession) and shows as that emoji, not as a control.
bool joinsPictographs(char32_t before, char32_t c, char32_t after);

/// `bytes`, a name in `charset`, safe to write to a terminal: every byte of
/// a character that mustBeEscaped, and every byte that forms no character
/// of `charset`, as \xNN (two upper-case hex digits), a joiner inside an
/// emoji excepted (joinsPictographs); everything else unchanged. The result never holds a control byte.
std::string inertText(std::string_view bytes, ConsoleCharset charset);
