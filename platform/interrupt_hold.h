#pragma once

#include <memory>

/// While alive, holds off every signal by which a user, another process or
/// the system could stop the program midway (on Windows: the console's
/// interrupt and close events). Held signals take their usual effect when it
/// ends, so whatever it guards runs to its end first. Only the signals a
/// fault of the program itself raises stay deliverable, and a file-size
/// limit makes a write fail instead of ending the program.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};
