#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

/// The bytes the console texts are written in, fixed when byteturn is built.
enum class ConsoleCharset { Utf8, Cp932 };

/// The charset this build writes its texts in (chosen by the build, which also
/// converts the string literals to it).
inline constexpr ConsoleCharset kConsoleCharset =
    BYTETURN_CONSOLE_CP932 ? ConsoleCharset::Cp932 : ConsoleCharset::Utf8;

/// Sets the standard streams up so that texts reach the console byte for byte
/// and show as the charset they are in (on Windows, the console's output code
/// page for the run, when the output goes to a console).
void prepareConsoleStreams();

/// Puts back what prepareConsoleStreams changed of the console (the user's
/// output code page), and on Windows erases a row of progress still standing
/// (see noteProgressRow). Done at exit too, and at most once; a program that
/// ends another way (on a console event) calls it first.
void restoreConsole();

/// The path of a file as byteturn carries it, in the bytes the console texts
/// are written in: on Windows, where the path is its exact UTF-16 name (see
/// wide_path.h), in the console's charset as the dialog echoes a name, with a
/// mark for each character the charset lacks and each byte that encodes no
/// name; elsewhere its own bytes.
std::string pathAsConsoleText(const std::string& path);

/// True when `stream` is connected to an interactive terminal.
bool isTerminal(std::FILE* stream);

/// Columns of the terminal `stream` writes to, asked anew at every call since
/// the window can be resized at any time; 0 when it is no terminal or does not
/// tell.
int terminalColumns(std::FILE* stream);

/// Blanks the terminal `stream` writes to from the cursor to the end of the
/// screen, the rows a long line has wrapped onto included; the cursor stays
/// where it is. False for a terminal that cannot.
bool eraseToEndOfScreen(std::FILE* stream);

/// Tells that a row of progress `width` columns wide now stands on the
/// terminal `stream` writes to, the cursor at its start (0: none is shown).
/// While one stands, a signal that ends the program at once, such as Ctrl+C
/// before the write begins (on Windows, a console event), erases it first
/// and then takes its usual effect,
/// so that the shell's prompt follows the last line the program printed.
void noteProgressRow(std::FILE* stream, std::size_t width);

/// Milliseconds on a clock that only goes forward, from an arbitrary start.
std::uint64_t monotonicMilliseconds();
