#include "conversion/progress_meter.h"

#include <new>

#include "platform/console.h"

namespace {

// Short passes finish before this; the bar would only flash.
constexpr std::uint64_t kQuietStartMs = 300;
constexpr std::uint64_t kRedrawEveryMs = 150;
constexpr std::size_t kBarWidth = 30;
// A shorter bar moves too coarsely to tell anything.
constexpr std::size_t kShortestBar = 10;

std::string mebibytes(std::uint64_t done, std::uint64_t total) {
  char text[64];
  std::snprintf(text, sizeof text, "  %llu / %llu MiB", static_cast<unsigned long long>(done >> 20),
                static_cast<unsigned long long>(total >> 20));
  return text;
}

}  // namespace

ProgressMeter::ProgressMeter(std::FILE* terminal, std::string label, std::uint64_t total)
    : terminal_(total >= kShownFrom ? terminal : nullptr),
      label_(std::move(label)),
      total_(total),
      start_(monotonicMilliseconds()),
      lastDrawn_(start_) {}

ProgressMeter::~ProgressMeter() { finish(); }

std::string ProgressMeter::line(const std::string& label, std::uint64_t done,
                                std::uint64_t total, int columns) {
  std::uint64_t shown = done < total ? done : total;
  int percent = total == 0 ? 100 : static_cast<int>(shown * 100 / total);
  char figure[16];
  std::snprintf(figure, sizeof figure, "%3d%%", percent);
  const std::size_t room = columns > 0 ? static_cast<std::size_t>(columns - 1) : std::string::npos;

  const std::string head = label + " [";
  const std::string tail = std::string("] ") + figure;
  // Room is kept for the widest figures of the pass, so that the bar keeps
  // its length while they grow.
  const std::size_t widestMebibytes = mebibytes(total, total).size();
  for (bool withMebibytes : {true, false}) {
    std::size_t fixed = head.size() + tail.size() + (withMebibytes ? widestMebibytes : 0);
    if (room < fixed + kShortestBar) continue;
    std::size_t cells = room - fixed < kBarWidth ? room - fixed : kBarWidth;
    auto filled = static_cast<std::size_t>(total == 0 ? cells : shown * cells / total);
    return head + std::string(filled, '#') + std::string(cells - filled, '-') + tail +
           (withMebibytes ? mebibytes(shown, total) : "");
  }
  if (std::string bare = label + " " + figure; bare.size() <= room) return bare;
  if (std::string bare = figure; bare.size() <= room) return bare;
  return {};
}

void ProgressMeter::update(std::uint64_t done) {
  if (terminal_ == nullptr) return;
  std::uint64_t now = monotonicMilliseconds();
  if (now - start_ < kQuietStartMs || (drawnOnce_ && now - lastDrawn_ < kRedrawEveryMs)) return;
  lastDrawn_ = now;
  drawnOnce_ = true;
  // Called while the file is being written: no bar is worth an exception there.
  try {
    int columns = terminalColumns(terminal_);
    draw(line(label_, done, total_, columns), columns);
  } catch (const std::bad_alloc&) {
  }
}

void ProgressMeter::draw(const std::string& text, int columns) {
  std::fflush(stdout);
  std::fputc('\r', terminal_);
  // The cursor waits at the start of the bar: a terminal that rewraps its
  // lines when it narrows keeps it where the bar begins, so that what the
  // bar now covers of the rows below can be blanked from there.
  std::size_t blank = drawnWidth_;
  if (columns > 0 && drawnWidth_ >= static_cast<std::size_t>(columns)) {
    if (eraseToEndOfScreen(terminal_))
      blank = 0;
    else
      blank = static_cast<std::size_t>(columns - 1);  // only its first row can be reached
  }
  std::fwrite(text.data(), 1, text.size(), terminal_);
  for (std::size_t i = text.size(); i < blank; ++i) std::fputc(' ', terminal_);
  std::fputc('\r', terminal_);
  std::fflush(terminal_);
  drawnWidth_ = text.size();
  noteProgressRow(terminal_, drawnWidth_);
}

void ProgressMeter::finish() {
  if (terminal_ == nullptr || drawnWidth_ == 0) return;
  draw({}, terminalColumns(terminal_));
}
