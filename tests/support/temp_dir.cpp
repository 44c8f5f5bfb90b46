/*
 * Gives tests a scratch directory that lives as long as its object, and helpers that make, change,
 * read and compare files by path. Writers and readBytes throw when a file cannot be used, so a
 * broken setup stops the test, while readText and the two yes-or-no checks report through their
 * result.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

TempDir::TempDir(const std::string& parent) {
  std::string pattern = parent + "/byteturn-test-XXXXXX";
  // mkdtemp replaces the Xs inside pattern itself, so path_ can take the name only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + parent);
  path_ = pattern;
}

TempDir::~TempDir() {
  // The overload taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void editInPlace(const std::string& path, std::uint64_t offset, const Bytes& bytes) {
  // Opening for both input and output keeps the existing content and fails if the file does not
  // exist.
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes the buffer, so the check below also sees a write that fails only then.
  file.close();
  if (!file) throw std::runtime_error("cannot edit " + path);
}

Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // In large reads: byte by byte, a file of many megabytes takes seconds
  // under the sanitizers.
  Bytes bytes;
  std::vector<char> chunk(std::size_t{1} << 20);
  // The last read usually comes up short and fails, yet gcount still holds its bytes: 2.5 MiB
  // arrives as 1, 1 and 0.5 MiB, then 0 ends the loop.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
    bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
  return bytes;
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void makeSparseFile(const std::string& path, std::uint64_t size) {
  // Creates the file or empties an old one, so the growth below starts from nothing.
  std::ofstream{path};
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0)
    throw std::runtime_error("cannot size " + path);
}

bool keptInMemoryOnly(const std::string& path) {
  struct statfs kind;
  return statfs(path.c_str(), &kind) == 0 && kind.f_type == 0x01021994;
}

bool allBytesAre(const std::string& path, std::uint8_t byte, std::uint64_t size) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> chunk(std::size_t{8} << 20);
  std::uint64_t total = 0;
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      if (static_cast<std::uint8_t>(chunk[static_cast<std::size_t>(i)]) != byte) return false;
    total += static_cast<std::uint64_t>(in.gcount());
  }
  return total == size;
}

Bytes patternBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  // The standard fixes this generator's sequence, so a seed gives the same bytes on every machine.
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes complemented(Bytes bytes) {
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(~byte);
  return bytes;
}
