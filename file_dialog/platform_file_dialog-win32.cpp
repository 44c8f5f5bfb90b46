#include "file_dialog/file_dialog.h"

#include <windows.h>
#include <commdlg.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// The record as it was before its later extension: 76 bytes on 32-bit
// Windows, which every version of the dialog accepts.
constexpr DWORD kRecordSize = offsetof(OPENFILENAMEA, pvReserved);

/// The members of the record that are the same for every request; the rest
/// stay zero until `choose` points them at its texts and buffers.
constexpr OPENFILENAMEA fixedRecord() {
  OPENFILENAMEA record{};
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

/// The platform's common open-file dialog.
class Win32FileDialog : public FileDialog {
 public:
  std::optional<FileChoice> choose(const FileDialogRequest& request) override {
    // Display name and pattern, each ended by a zero byte, then one more.
    std::string filter = request.filterName + '\0' + request.filterPattern + '\0' + '\0';
    std::vector<char> path(request.pathLimit, '\0');
    request.initialName.copy(path.data(), path.size() - 1);
    std::vector<char> name(request.nameLimit + 1, '\0');

    OPENFILENAMEA record = fixedRecord();
    record.hwndOwner = nullptr;
    record.lpstrFilter = filter.c_str();
    record.lpstrFile = path.data();
    record.nMaxFile = static_cast<DWORD>(request.pathLimit);
    record.lpstrFileTitle = name.data();
    record.nMaxFileTitle = static_cast<DWORD>(request.nameLimit);
    record.lpstrInitialDir = nullptr;
    record.lpstrTitle = request.title.c_str();
    if (GetOpenFileNameA(&record) == 0) return std::nullopt;
    return FileChoice{path.data(), name.data()};
  }
};

}  // namespace

std::unique_ptr<FileDialog> makePlatformFileDialog(std::FILE*) {
  return std::make_unique<Win32FileDialog>();
}
