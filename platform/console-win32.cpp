#include "platform/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdlib>

#include "platform/console_text.h"
#include "platform/wide_path.h"

namespace {

// The user's output code page while the run has its own in place; 0 when
// nothing is to be put back.
std::atomic<UINT> gUsersCodePage{0};

// The row of progress on the console, for the console event that ends the
// program from a thread of its own: the handle written to, and its width.
std::atomic<HANDLE> gRowConsole{nullptr};
std::atomic<std::size_t> gRowWidth{0};

/// Blanks the row of progress that stands, if any; the cursor waits at its start.
void eraseNotedRow() {
  std::size_t width = gRowWidth.exchange(0);
  HANDLE console = gRowConsole.load();
  if (width == 0 || console == nullptr) return;
  char blanks[512];
  std::size_t length = 0;
  blanks[length++] = '\r';
  for (std::size_t i = 0; i < width && length + 1 < sizeof blanks; ++i) blanks[length++] = ' ';
  blanks[length++] = '\r';
  DWORD written = 0;
  WriteFile(console, blanks, static_cast<DWORD>(length), &written, nullptr);
}

/// True when `stream` writes to a console (not to a file or a pipe).
bool writesToConsole(std::FILE* stream) {
  intptr_t handle = _get_osfhandle(_fileno(stream));
  DWORD mode = 0;
  return handle != -1 && GetConsoleMode(reinterpret_cast<HANDLE>(handle), &mode) != 0;
}

/// The console screen buffer behind `stream`; false when it has none.
bool screenBufferOf(std::FILE* stream, HANDLE& console, CONSOLE_SCREEN_BUFFER_INFO& info) {
  intptr_t handle = _get_osfhandle(_fileno(stream));
  if (handle == -1) return false;
  console = reinterpret_cast<HANDLE>(handle);
  return GetConsoleScreenBufferInfo(console, &info) != 0;
}

}  // namespace

// Binary mode: each "\n" leaves as the one line-feed byte it is, redirected
// or not, and the texts' bytes pass through unchanged. On a console they
// show as Shift_JIS (or UTF-8) whatever code page the user had set, which
// comes back at the end; output that goes elsewhere is not touched.
void prepareConsoleStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (!writesToConsole(stdout) && !writesToConsole(stderr)) return;
  const UINT texts = kConsoleCodePage;
  UINT users = GetConsoleOutputCP();
  if (users == 0 || users == texts || !SetConsoleOutputCP(texts)) return;
  gUsersCodePage = users;
  std::atexit(restoreConsole);
}

// A console event ends the program through here too: a row of progress
// still standing goes first.
void restoreConsole() {
  eraseNotedRow();
  if (UINT users = gUsersCodePage.exchange(0); users != 0) SetConsoleOutputCP(users);
}

// A path that is no name's encoding never named the file converted; it is
// shown with a mark for each byte that is none (see wide_path.h).
std::string pathAsConsoleText(const std::string& path) {
  return consoleText(shownWidePath(path));
}

void noteProgressRow(std::FILE* stream, std::size_t width) {
  intptr_t handle = _get_osfhandle(_fileno(stream));
  gRowConsole = handle == -1 ? nullptr : reinterpret_cast<HANDLE>(handle);
  gRowWidth = width;
}

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

// Lines wrap at the width of the buffer, which may be wider than the window.
int terminalColumns(std::FILE* stream) {
  HANDLE console;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screenBufferOf(stream, console, info)) return 0;
  return info.dwSize.X;
}

bool eraseToEndOfScreen(std::FILE* stream) {
  // What the stream still holds must reach the console before the cells are blanked.
  std::fflush(stream);
  HANDLE console;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!screenBufferOf(stream, console, info)) return false;
  DWORD cells = static_cast<DWORD>(info.dwSize.Y - info.dwCursorPosition.Y) *
                    static_cast<DWORD>(info.dwSize.X) -
                static_cast<DWORD>(info.dwCursorPosition.X);
  DWORD blanked = 0;
  return FillConsoleOutputCharacterA(console, ' ', cells, info.dwCursorPosition, &blanked) != 0;
}

std::uint64_t monotonicMilliseconds() { return GetTickCount64(); }
