#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

/// A one-line progress bar for a long pass over a file, redrawn in place on
/// a terminal and erased when the pass ends, so the lines around it read as
/// if it had never been there. It draws nothing without a terminal, for a
/// pass expected to be short, or until the pass has run a while. Each
/// drawing fits the terminal's width at that moment, so the bar stays on one
/// row however narrow the terminal is or becomes.
class ProgressMeter {
 public:
  /// Passes over fewer bytes than this end before a bar would help.
  static constexpr std::uint64_t kShownFrom = std::uint64_t{64} << 20;

  /// `terminal` null: never draws. `total` is the bytes the pass expects.
  ProgressMeter(std::FILE* terminal, std::string label, std::uint64_t total);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  /// Tells how far the pass is; redraws at most a few times a second. Never
  /// throws: without memory for the line it simply draws nothing.
  void update(std::uint64_t done);
  /// Requests of the conversion (about a mebibyte) between two updates.
  /// The passes count them down in a local, which stays in a register
  /// across the reads where a member of the meter would not.
  static constexpr std::uint32_t kStepsPerUpdate = 10000;
  /// Erases the bar; the pass is over.
  void finish();

  /// The bar's line for `done` of `total` bytes, without the carriage return,
  /// for a terminal `columns` wide (0: of unknown width). The line leaves the
  /// last column free, where some terminals wrap at once. A narrow terminal
  /// shortens the bar, then drops the mebibytes, the bar and the label in
  /// turn; the line is empty where not even the per-cent fits.
  static std::string line(const std::string& label, std::uint64_t done, std::uint64_t total,
                          int columns = 0);

 private:
  /// Puts `text` where the bar is, on a terminal now `columns` wide, in place
  /// of what was drawn before, and leaves the cursor at the start of the row.
  void draw(const std::string& text, int columns);

  std::FILE* terminal_;
  std::string label_;
  std::uint64_t total_;
  std::uint64_t start_;      ///< milliseconds
  std::uint64_t lastDrawn_;  ///< milliseconds
  bool drawnOnce_ = false;
  std::size_t drawnWidth_ = 0;  ///< of the text on the screen now
};
