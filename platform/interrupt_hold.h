#pragma once

#include <memory>

/// While alive, holds off every signal by which a user, another process or
/// the system could stop the program midway (on Windows: the console's
/// interrupt and close events), those named after a fault included when
/// another process sends them. Held signals take their usual effect when it
/// ends, so whatever it guards runs to its end first. A fault of the program
/// itself still ends it at once, and a file-size limit makes a write fail
/// instead of ending the program.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

  /// True once something is waiting that will end the program when the
  /// hold ends (a signal whose effect is to end it or run a handler; on
  /// Windows, a console event).
  bool endingWaits() const;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};
