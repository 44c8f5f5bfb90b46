#pragma once
// What the Windows check programs share: files of known bytes, and a
// conversion whose console is kept to be read back.
#include <cstddef>
#include <string>
#include <vector>

#include "conversion/convert_file.h"
#include "platform/file_access.h"

using Bytes = std::vector<unsigned char>;

/// `size` bytes that differ from their neighbours and from their complement.
Bytes pattern(std::size_t size);

/// Makes `path` hold exactly `bytes` (nothing where it cannot be made).
void writeFile(const std::string& path, const Bytes& bytes);

/// What `path` holds; nothing where it cannot be read.
Bytes readFile(const std::string& path);

/// What a conversion printed on each stream.
struct Printed {
  std::string out, err;
};

/// Complements the file at `path` through `files`, as the program does,
/// with what it printed in `printed`.
ConversionResult complement(const std::string& path, FileAccess& files, Printed& printed);
