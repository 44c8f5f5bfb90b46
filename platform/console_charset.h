#pragma once

/// The bytes the console texts are written in, fixed when byteturn is built.
enum class ConsoleCharset { Utf8, Cp932 };

/// The charset this build writes its texts in (chosen by the build, which also
/// converts the string literals to it).
inline constexpr ConsoleCharset kConsoleCharset =
    BYTETURN_CONSOLE_CP932 ? ConsoleCharset::Cp932 : ConsoleCharset::Utf8;
