/*
 * Makes and reads files of known bytes, and runs a conversion whose console is two temporary
 * streams, drained into strings once it returns.
 */
#include "tests/windows/check_files.h"

#include <cstdio>

#include "platform/state_folder.h"

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  // The cast keeps the low eight bits: index 37 gives 262, stored as 6. As 7 is odd, the bytes
  // repeat only after 256.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

void writeFile(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

Bytes readFile(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  unsigned char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

namespace {

std::string readBack(std::FILE* stream) {
  std::string text;
  // Output leaves the position at its end, and C requires repositioning between writing and
  // reading a stream.
  std::rewind(stream);
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) text.append(chunk, got);
  // Closing deletes the temporary file, so a stream can be read back only once.
  std::fclose(stream);
  return text;
}

}  // namespace

ConversionResult complement(const std::string& path, FileAccess& files, Printed& printed) {
  Console console{std::tmpfile(), std::tmpfile()};
  ConversionResult result = convertFile(path, Operation::Complement, 0, files, console,
                                        systemHeap(), platformStateFolder());
  printed = {readBack(console.out), readBack(console.err)};
  return result;
}
