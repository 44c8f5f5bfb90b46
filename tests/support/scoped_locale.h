#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

/// The locale the tests of characters run under: UTF-8, with the C
/// locale's rules otherwise.
inline constexpr const char* kUtf8Locale = "C.UTF-8";

/// Puts the C library's character locale (LC_CTYPE) to `name` for as long
/// as it lives, then back to the one before. Where the system has no such
/// locale nothing changes, and `isSet` says so.
class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name);
  ~ScopedLocale();
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  bool isSet() const { return set_; }
  /// Why a test that needs it cannot run: "no C.UTF-8 locale".
  std::string missing() const { return "no " + name_ + " locale"; }

 private:
  std::string name_;
  std::string before_;
  bool set_;
};

/// A fixture whose every test runs under the UTF-8 locale, and is skipped
/// with the reason where the system lacks it. `Base` may be a
/// parameterised test's.
template <class Base = testing::Test>
class Utf8LocaleTest : public Base {
 protected:
  void SetUp() override {
    locale_.emplace(kUtf8Locale);
    if (!locale_->isSet()) GTEST_SKIP() << locale_->missing();
  }
  void TearDown() override { locale_.reset(); }

 private:
  std::optional<ScopedLocale> locale_;
};
