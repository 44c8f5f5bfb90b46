#include "conversion/progress_meter.h"

#include <new>

#include "platform/console.h"

namespace {

// Short passes finish before this; the bar would only flash.
constexpr std::uint64_t kQuietStartMs = 300;
constexpr std::uint64_t kRedrawEveryMs = 150;
constexpr int kBarWidth = 30;

}  // namespace

std::FILE* progressTerminal() { return isTerminal(stderr) ? stderr : nullptr; }

ProgressMeter::ProgressMeter(std::FILE* terminal, std::string label, std::uint64_t total)
    : terminal_(total >= kShownFrom ? terminal : nullptr),
      label_(std::move(label)),
      total_(total),
      start_(monotonicMilliseconds()),
      lastDrawn_(start_) {}

ProgressMeter::~ProgressMeter() { finish(); }

std::string ProgressMeter::line(const std::string& label, std::uint64_t done,
                                std::uint64_t total) {
  std::uint64_t shown = done < total ? done : total;
  int filled = total == 0 ? kBarWidth : static_cast<int>(shown * kBarWidth / total);
  int percent = total == 0 ? 100 : static_cast<int>(shown * 100 / total);
  char figures[64];
  std::snprintf(figures, sizeof figures, "] %3d%%  %llu / %llu MiB", percent,
                static_cast<unsigned long long>(shown >> 20),
                static_cast<unsigned long long>(total >> 20));
  return label + " [" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(kBarWidth - filled), '-') + figures;
}

void ProgressMeter::update(std::uint64_t done) {
  if (terminal_ == nullptr) return;
  std::uint64_t now = monotonicMilliseconds();
  if (now - start_ < kQuietStartMs || (drawnWidth_ > 0 && now - lastDrawn_ < kRedrawEveryMs))
    return;
  lastDrawn_ = now;
  std::string text;
  // Called while the file is being written: no bar is worth an exception there.
  try {
    text = line(label_, done, total_);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::fflush(stdout);
  std::fputc('\r', terminal_);
  std::fwrite(text.data(), 1, text.size(), terminal_);
  std::fflush(terminal_);
  drawnWidth_ = text.size();
}

void ProgressMeter::finish() {
  if (terminal_ == nullptr || drawnWidth_ == 0) return;
  std::fputc('\r', terminal_);
  for (std::size_t i = 0; i < drawnWidth_; ++i) std::fputc(' ', terminal_);
  std::fputc('\r', terminal_);
  std::fflush(terminal_);
  drawnWidth_ = 0;
}
