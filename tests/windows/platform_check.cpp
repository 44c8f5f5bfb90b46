// The Windows file operations on real files, run under Wine by the Windows
// tests: one line "ok <check>" or "FAIL <check>: <detail>" per check, and the
// number of failures as the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_access.h"

namespace {

using Bytes = std::vector<unsigned char>;

int gFailures = 0;

void check(const std::string& name, bool condition, const std::string& detail = "") {
  if (condition) {
    std::printf("ok %s\n", name.c_str());
  } else {
    std::printf("FAIL %s: %s\n", name.c_str(), detail.c_str());
    ++gFailures;
  }
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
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
  unsigned char chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

std::string sizes(const Bytes& got, const Bytes& wanted) {
  return std::to_string(got.size()) + " bytes, wanted " + std::to_string(wanted.size());
}

/// The file at `path` open for the write-back as the conversion opens it:
/// read first, then reopened through the reading stream, which is closed.
std::unique_ptr<BufferedStream> openForUpdate(FileAccess& files, const std::string& path,
                                              IoStatus& why) {
  OpenedFile loaded = files.openForReading(path);
  if (!loaded) {
    why = loaded.status;
    return nullptr;
  }
  OpenedFile update = files.reopenForUpdate(*loaded.file, path);
  files.close(*loaded.file);
  why = update.status;
  return std::move(update.file);
}

}  // namespace

int main() {
  FileAccess& files = platformFileAccess();
  const std::string path = "platform-check.bin";
  const Bytes content = pattern(1000);

  writeFile(path, content);
  {
    IoStatus why;
    std::unique_ptr<BufferedStream> file = openForUpdate(files, path, why);
    check("update open succeeds", file != nullptr, std::strerror(why.error()));
    Bytes whileOpen = readFile(path);
    check("update open leaves the content while open", whileOpen == content,
          sizes(whileOpen, content));
    if (file) check("update stream closes", files.close(*file).ok());
  }
  Bytes afterClose = readFile(path);
  check("update open leaves the content after close", afterClose == content,
        sizes(afterClose, content));

  {
    IoStatus why;
    std::unique_ptr<BufferedStream> file = openForUpdate(files, path, why);
    const unsigned char head[] = {0xAA, 0xBB, 0xCC};
    std::size_t took = 0;
    IoStatus status = file ? files.writeFullyAt(*file, head, sizeof head, 0, took) : why;
    if (status && took != sizeof head) status = IoStatus::failure(EIO);
    Bytes back(sizeof head);
    std::size_t came = 0;
    if (status) status = files.readFullyAt(*file, back.data(), back.size(), 0, came);
    check("what was written reads back", status.ok() && came == sizeof head &&
                                             std::memcmp(back.data(), head, sizeof head) == 0,
          std::strerror(status.error()));
    if (status) status = files.syncToDisk(*file);
    if (status) status = files.cutToLength(*file, 300);
    if (status) status = files.close(*file);
    check("write, sync, cut and close succeed", status.ok(), std::strerror(status.error()));
    Bytes expected(content.begin(), content.begin() + 300);
    std::memcpy(expected.data(), head, sizeof head);
    Bytes got = readFile(path);
    check("overwritten head, the rest kept, cut to 300 bytes", got == expected,
          sizes(got, expected));
  }

  {
    std::unique_ptr<BufferedStream> file = files.openForReading(path).file;
    Bytes tail(100);
    std::size_t came = 0;
    IoStatus status = file ? files.readFullyAt(*file, tail.data(), tail.size(), 250, came)
                           : IoStatus::failure(ENOENT);
    check("a read past the end gives what there is", status.ok() && came == 50,
          std::to_string(came) + " bytes, " + std::strerror(status.error()));
  }

  check("a missing file cannot be opened", !files.openForReading("absent.bin"));
  check("opening it creates nothing", std::fopen("absent.bin", "rb") == nullptr);

  {
    std::unique_ptr<BufferedStream> file = files.openForReading(path).file;
    check("a file open for reading cannot be cut", file && !files.cutToLength(*file, 0).ok());
    check("cutting it left it whole", readFile(path).size() == 300);
  }

  std::remove(path.c_str());
  return gFailures;
}
