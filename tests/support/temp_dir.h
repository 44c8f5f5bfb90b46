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
/// Overwrites `bytes` at `offset` the way another program edits a file in
/// place: same file, no cut.
void editInPlace(const std::string& path, std::uint64_t offset, const Bytes& bytes);
/// The file at `path` as text, empty when it cannot be read.
std::string readText(const std::string& path);
/// Makes `path` a file of `size` zero bytes that take no room on the disk.
void makeSparseFile(const std::string& path, std::uint64_t size);
/// True when `path` is on a file system kept in memory only (tmpfs).
bool keptInMemoryOnly(const std::string& path);
/// True when the file at `path` is `size` bytes long and every one is `byte`.
bool allBytesAre(const std::string& path, std::uint8_t byte, std::uint64_t size);
/// `count` bytes that differ from one another in a repeatable way.
Bytes patternBytes(std::size_t count, unsigned seed = 1);

/// `bytes` with every byte complemented.
Bytes complemented(Bytes bytes);
