#pragma once

#include <string>
#include <string_view>

// How the records in the state folder are named, on every platform.
namespace state_records {

/// A record's name ends so; one still being written, so.
inline constexpr std::string_view kRecordEnd = ".rec";
inline constexpr std::string_view kUnfinishedEnd = ".part";

inline bool endsWith(std::string_view text, std::string_view end) {
  return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

inline bool isRecord(std::string_view name) { return endsWith(name, kRecordEnd); }
inline bool isUnfinished(std::string_view name) { return endsWith(name, kUnfinishedEnd); }

/// The name a record of this process (`own`: the stem and the process) is
/// given at the `attempt`-th try, for when an earlier one is taken.
inline std::string candidateName(const std::string& own, unsigned attempt) {
  std::string candidate = own;
  if (attempt > 0) candidate.append(1, '-').append(std::to_string(attempt));
  return candidate.append(kRecordEnd);
}

}  // namespace state_records
