/*
 * Builds the texts of one list row from a directory entry. Names and link targets pass through
 * displayText, while the fixed Japanese words, sizes and dates pass through labelText, which reads
 * the console charset. The order of the branches matters: a link to a directory is shown as a
 * directory before anything else is asked.
 */
#include "file_dialog/entry_text.h"

#include <cstdio>
#include <ctime>

#include "file_dialog/composition.h"
#include "file_dialog/display_text.h"

std::string humanSize(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // Tenths of the unit, rounded; a unit that would show 1024.0 gives way
  // to the next.
  long double value = static_cast<long double>(bytes) / 1024;
  std::size_t unit = 0;
  // 1048575 bytes are 1023.999 KiB, or 10240.49 in tenths with the rounding added, so they move on
  // to 1.0 MiB. The first condition stops at EiB, the last unit.
  while (unit + 1 < std::size(kUnits) && value * 10 + 0.5L >= 10240) {
    value /= 1024;
    ++unit;
  }
  auto tenths = static_cast<std::uint64_t>(value * 10 + 0.5L);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

std::string shortDate(std::int64_t seconds) {
  if (seconds == 0) return {};
  std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
  // Fails when the year does not fit in a tm; the date then stays empty.
  if (::localtime_r(&time, &local) == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

EntryText describeEntry(const DirectoryEntry& entry) {
  EntryText text;
  text.name = displayText(entry.name);
  std::wstring target = entry.isLink ? L" -> " + displayText(entry.linkTarget) : L"";
  if (entry.isLink) text.name += L'@';
  if (entry.isDirectory) {
    text.name += entry.isLink ? target : L"/";
    text.size = L"<DIR>";
  } else if (!entry.examined) {
    text.size = labelText("不明");
  } else if (entry.brokenLink) {
    text.name += target;
    text.size = labelText("リンク切れ");
  } else {
    text.name += target;  // where a link points, to a file too
    switch (entry.kind) {
      case EntryKind::File: text.size = labelText(humanSize(entry.size)); break;
      case EntryKind::Fifo: text.name += L'|'; text.size = L"<FIFO>"; break;
      case EntryKind::Socket: text.name += L'='; text.size = L"<SOCK>"; break;
      case EntryKind::Device: text.size = L"<DEV>"; break;
      default: text.size = L"<?>"; break;
    }
    // Reached only for examined entries that are neither directories nor broken links, so those
    // never carry this flag.
    if (!entry.writable) text.flag = labelText("書込不可");
  }
  // Shown joined, a decomposed name would pass for its composed twin.
  if (text.flag.empty() && composedUtf8(entry.name) != entry.name)
    text.flag = labelText("分解形");
  if (entry.name != "..") text.date = labelText(shortDate(entry.modified));
  return text;
}
