#pragma once

#include <cstdio>

/// True when `stream` is connected to an interactive terminal.
bool isTerminal(std::FILE* stream);

/// Sets the standard streams up so that texts reach the console byte for byte.
void prepareConsoleStreams();
