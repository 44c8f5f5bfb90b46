#pragma once

#include <cstdint>
#include <string>

#include "platform/directory_listing.h"

/// What the list shows of one entry, as characters for the screen.
struct EntryText {
  /// The name with what it is: "dir/", a link "name@ -> target", "fifo|",
  /// "socket=".
  std::wstring name;
  /// "書込不可" for a file the user cannot write, else "分解形" for a name
  /// written in decomposed form (it shows joined); else empty.
  std::wstring flag;
  /// "<DIR>", "<FIFO>", "<DEV>", "<SOCK>", "<?>", "リンク切れ", the size, or
  /// "不明" for an entry that could not be examined.
  std::wstring size;
  /// The modification date; empty for the parent and where unknown.
  std::wstring date;
};

EntryText describeEntry(const DirectoryEntry& entry);

/// `bytes` in the units file managers show: "512 B", then one decimal in
/// KiB, MiB, GiB, TiB ("1.5 KiB", "20.0 MiB"), rounded to the nearest.
std::string humanSize(std::uint64_t bytes);

/// `seconds` since 1970 as local date and time "2026-12-20 14:03"; empty
/// for 0.
std::string shortDate(std::int64_t seconds);
