#pragma once

#include <memory>

/// While alive, holds off the signals by which a user or the system
/// interrupts the program (interrupt, termination, hang-up, quit). Held
/// signals take their usual effect when it ends, so whatever it guards runs
/// to its end first.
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
