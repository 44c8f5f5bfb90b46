#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How the records in the state folder are named, on every platform. A record
// of the file with the numbers 803 and 1f2e (its stem, in hex) written by
// process 4242 is 803-1f2e-4242.rec, or 803-1f2e-4242-1.rec and on where that
// name is taken; while it is written it is 803-1f2e-4242.part. A name of any
// other form is none of this program's: another program may keep its own
// files there, and they are never read as records, nor cleared away.
namespace state_records {

/// A record's name ends so; one still being written, so.
inline constexpr std::string_view kRecordEnd = ".rec";
inline constexpr std::string_view kUnfinishedEnd = ".part";

namespace detail {

inline bool allOf(std::string_view part, std::string_view digits) {
  return !part.empty() && part.find_first_not_of(digits) == std::string_view::npos;
}

/// True when `name` is `parts` parts joined by dashes, the first two in
/// hex and the rest decimal, followed by `end`.
inline bool hasParts(std::string_view name, std::string_view end, std::size_t parts) {
  if (name.size() <= end.size() || name.substr(name.size() - end.size()) != end) return false;
  name.remove_suffix(end.size());
  for (std::size_t part = 0; part < parts; ++part) {
    const std::size_t dash = name.find('-');
    if ((dash == std::string_view::npos) != (part + 1 == parts)) return false;
    if (!allOf(name.substr(0, dash), part < 2 ? "0123456789abcdef" : "0123456789")) return false;
    name.remove_prefix(dash == std::string_view::npos ? name.size() : dash + 1);
  }
  return true;
}

}  // namespace detail

/// True for a stem records can be named by: two numbers in hex.
inline bool isStem(std::string_view stem) { return detail::hasParts(stem, "", 2); }

/// True for the name of a record: its stem, its writer and, where the name
/// was taken, the try that found one free.
inline bool isRecord(std::string_view name) {
  return detail::hasParts(name, kRecordEnd, 3) || detail::hasParts(name, kRecordEnd, 4);
}

/// True for the name of a record still being written: its stem and writer.
inline bool isUnfinished(std::string_view name) { return detail::hasParts(name, kUnfinishedEnd, 3); }

/// The name a record of this process (`own`: the stem and the process) is
/// given at the `attempt`-th try, for when an earlier one is taken.
inline std::string candidateName(const std::string& own, unsigned attempt) {
  std::string candidate = own;
  if (attempt > 0) candidate.append(1, '-').append(std::to_string(attempt));
  return candidate.append(kRecordEnd);
}

}  // namespace state_records
