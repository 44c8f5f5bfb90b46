/*
 * Checks the width query and the screen erasing on a pseudo terminal whose size and type each case
 * sets.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/pseudo_terminal.h"

namespace {

TEST(PlatformConsole, ColumnsAreTheTerminalsWidthWhenAsked) {
  PseudoTerminal terminal(57);
  EXPECT_EQ(terminalColumns(terminal.stream()), 57);
  terminal.resize(23);
  EXPECT_EQ(terminalColumns(terminal.stream()), 23) << "a resize is seen at the next asking";
  // A stream that is no terminal: the size query fails on it, which must come back as 0.
  std::FILE* file = std::tmpfile();
  EXPECT_EQ(terminalColumns(file), 0) << "a file has no width";
  std::fclose(file);
}

TEST(PlatformConsole, EraseToEndOfScreenWhereTheTerminalCan) {
  struct Case {
    const char* type;
    bool erases;
    const char* written;
  };
  // An empty type counts as dumb, so it too must give false and write nothing.
  for (Case c : {Case{"xterm-256color", true, "\x1B[J"}, Case{"screen", true, "\x1B[J"},
                 Case{"dumb", false, ""}, Case{"", false, ""}}) {
    PseudoTerminal terminal(80, c.type);
    EXPECT_EQ(eraseToEndOfScreen(terminal.stream()), c.erases) << c.type;
    EXPECT_EQ(terminal.output(), c.written) << c.type;
  }
}

}  // namespace
