#include "file_dialog/file_dialog.h"

#include <windows.h>
#include <commdlg.h>
#include <cderr.h>

#include <cerrno>
#include <cstddef>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console_text.h"
#include "platform/wide_path.h"
#include "text/text_boundary.h"

namespace {

// The record as it was before its later extension: 76 bytes on 32-bit
// Windows, which every version of the dialog accepts.
constexpr DWORD kRecordSize = offsetof(OPENFILENAMEW, pvReserved);

/// The members of the record that are the same for every request; the rest
/// stay zero until `choose` points them at its texts and buffers.
constexpr OPENFILENAMEW fixedRecord() {
  OPENFILENAMEW record{};
  record.lStructSize = kRecordSize;
  record.nFilterIndex = 1;
  // No flag asks that the file exist: a typed name that names none fails
  // later, when the conversion opens it.
  record.Flags = OFN_HIDEREADONLY;
  return record;
}

#if defined(_WIN32) && !defined(_WIN64)
static_assert(fixedRecord().lStructSize == 76, "the open-file record has its 32-bit size");
#endif
static_assert(fixedRecord().Flags == 0x4 && OFN_HIDEREADONLY == 0x4,
              "the dialog hides the read-only box, and asks nothing more");
static_assert(fixedRecord().nFilterIndex == 1, "the dialog starts on its only filter");

/// The folder byteturn runs in; empty where it cannot be had.
std::wstring currentFolder() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring folder(length, L'\0');
  DWORD written = GetCurrentDirectoryW(length, folder.data());
  if (written == 0 || written >= length) return {};
  folder.resize(written);
  return folder;
}

/// The name echoed: in the console's charset, cut as on every platform to
/// the bytes the name buffer holds (62), at a character's end.
std::string echoedName(const wchar_t* name, std::size_t nameLimit) {
  std::string bytes = consoleText(name);
  std::size_t room = nameLimit > 0 ? nameLimit - 1 : 0;
  bytes.resize(characterBoundaryAtOrBelow(bytes, room, kConsoleCharset));
  return bytes;
}

/// The platform's common open-file dialog, in its Unicode form: the name
/// comes back exactly as the file system has it.
class Win32FileDialog : public FileDialog {
 public:
  std::optional<FileChoice> choose(const FileDialogRequest& request) override {
    failure_ = {};
    // Display name and pattern, each ended by a zero, then one more.
    std::wstring filter = windowText(request.filterName) + L'\0' +
                          windowText(request.filterPattern) + L'\0' + L'\0';
    std::wstring title = windowText(request.title);
    // The limits count characters of the name as the dialog hands it over.
    std::vector<wchar_t> path(request.pathLimit, L'\0');
    // The dialog starts in the current folder, where a typed name is taken
    // from, not where it was last left: a name typed there would convert
    // the file of that name in another folder. The folder goes in front of
    // the initial name as well, since the dialog may prefer the folder it
    // remembers to the one it is given apart.
    std::wstring folder = currentFolder();
    std::wstring initial = windowText(request.initialName);
    std::wstring start = folder.empty() ? initial : folder + L'\\' + initial;
    if (start.size() + 1 > path.size()) start = initial;
    start.copy(path.data(), path.size() - 1);
    std::vector<wchar_t> name(request.nameLimit + 1, L'\0');

    OPENFILENAMEW record = fixedRecord();
    record.hwndOwner = nullptr;
    record.lpstrFilter = filter.c_str();
    record.lpstrFile = path.data();
    record.nMaxFile = static_cast<DWORD>(request.pathLimit);
    record.lpstrFileTitle = name.data();
    record.nMaxFileTitle = static_cast<DWORD>(request.nameLimit);
    record.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    record.lpstrTitle = title.c_str();
    if (GetOpenFileNameW(&record) == 0) {
      failure_ = failureOf(CommDlgExtendedError());
      return std::nullopt;
    }
    return FileChoice{narrowPath(path.data()), echoedName(name.data(), request.nameLimit)};
  }

  IoStatus failure() const override { return failure_; }

 private:
  /// The dialog's own failure as the error a file call would give for it;
  /// none when the user closed the dialog without choosing.
  static IoStatus failureOf(DWORD code) {
    switch (code) {
      case 0: return {};
      case FNERR_BUFFERTOOSMALL: return IoStatus::failure(ENAMETOOLONG);
      case FNERR_INVALIDFILENAME: return IoStatus::failure(EINVAL);
      case CDERR_MEMALLOCFAILURE:
      case CDERR_MEMLOCKFAILURE: return IoStatus::failure(ENOMEM);
      default: return IoStatus::failure(EIO);
    }
  }

  IoStatus failure_;
};

}  // namespace

std::unique_ptr<FileDialog> makePlatformFileDialog(std::FILE*) {
  return std::make_unique<Win32FileDialog>();
}
