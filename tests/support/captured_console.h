#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "conversion/console_report.h"

/// A console whose output and error streams are kept in memory, for a test
/// to read what a run printed on each.
class CapturedConsole {
 public:
  CapturedConsole();
  ~CapturedConsole();
  CapturedConsole(const CapturedConsole&) = delete;
  CapturedConsole& operator=(const CapturedConsole&) = delete;

  Console console() const { return {out_.stream, err_.stream}; }
  /// Everything printed so far on each stream.
  std::string out() { return out_.text(); }
  std::string err() { return err_.text(); }

 private:
  struct Captured {
    Captured();
    ~Captured();
    std::string text();
    char* data = nullptr;
    std::size_t size = 0;
    std::FILE* stream = nullptr;
  };
  Captured out_;
  Captured err_;
};
