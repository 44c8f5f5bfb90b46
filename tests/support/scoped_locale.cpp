#include "tests/support/scoped_locale.h"

#include <clocale>

ScopedLocale::ScopedLocale(const char* name) : name_(name) {
  // What setlocale returns is overwritten by its next call: kept as a copy.
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  before_ = before != nullptr ? before : "C";
  set_ = std::setlocale(LC_CTYPE, name) != nullptr;
}

ScopedLocale::~ScopedLocale() { std::setlocale(LC_CTYPE, before_.c_str()); }
