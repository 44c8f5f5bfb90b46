#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// A fresh directory for one test, removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& parent = "/tmp");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// `name` inside this directory.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

using Bytes = std::vector<std::uint8_t>;

void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);
/// `count` bytes that differ from one another in a repeatable way.
Bytes patternBytes(std::size_t count, unsigned seed = 1);
