#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/io_status.h"

/// What the dialogue asks of an open-file dialog.
struct FileDialogRequest {
  std::string title;          ///< shown as the dialog's title
  /// What choosing does to the file ("補数", "加算減算 +5"), for dialogs
  /// that can show it beside the title; empty: nothing to show.
  std::string operation;
  std::string filterName;     ///< display name of the one filter
  std::string filterPattern;  ///< the filter's pattern
  std::string initialName;    ///< text the name box starts with
  std::size_t pathLimit = 0;  ///< bytes for the full path, terminator included
  std::size_t nameLimit = 0;  ///< bytes for the name without directory, terminator included
};

/// A file the user chose: its full path as the platform's file calls take it
/// (the raw bytes the dialog returned, or on Windows the exact Unicode name in
/// generalized UTF-8), and its name without directory as it is echoed (on
/// Windows in Shift_JIS, a mark for every character Shift_JIS has not).
struct FileChoice {
  std::string path;
  std::string name;
};

/// An open-file dialog. The dialogue talks to nothing else of the platform's
/// dialogs, so each platform and the tests can supply their own.
class FileDialog {
 public:
  virtual ~FileDialog() = default;

  /// Lets the user choose one file. No value means no choice: cancelled,
  /// failed, or a path that does not fit `request.pathLimit`.
  virtual std::optional<FileChoice> choose(const FileDialogRequest& request) = 0;

  /// Why the latest `choose` gave no choice: done when the user cancelled,
  /// a failure when the dialog itself failed (a path too long for its
  /// buffer, say).
  virtual IoStatus failure() const { return {}; }
};

/// The dialog that suits this platform and this console, reading from
/// `input` where it reads typed text at all.
std::unique_ptr<FileDialog> makePlatformFileDialog(std::FILE* input);
