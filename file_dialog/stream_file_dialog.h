#pragma once

#include <cstdio>

#include "file_dialog/file_dialog.h"

/// The file dialog for a console that can only stream text: the file name is
/// the line that follows the line holding the last answer. It writes nothing
/// to standard output, so a piped run prints exactly the dialogue's texts;
/// given a `prompt` stream, it asks for the name there.
class StreamFileDialog : public FileDialog {
 public:
  explicit StreamFileDialog(std::FILE* input, std::FILE* prompt = nullptr);

  std::optional<FileChoice> choose(const FileDialogRequest& request) override;

 private:
  std::FILE* input_;
  std::FILE* prompt_;
};
