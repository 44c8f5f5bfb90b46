#pragma once

#include <cstdio>

#include "file_dialog/file_dialog.h"

/// The file dialog for an interactive terminal: a full screen drawn on the
/// controlling terminal (so a redirected standard output keeps only the
/// transcript), on the alternate screen, restored on every way out. Where
/// the terminal cannot be driven it falls back to asking for the name on
/// `input`.
class TerminalFileDialog : public FileDialog {
 public:
  explicit TerminalFileDialog(std::FILE* input);

  std::optional<FileChoice> choose(const FileDialogRequest& request) override;

 private:
  std::FILE* input_;
};
