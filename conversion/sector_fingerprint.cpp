/*
 * Computes CRC32C, by the SSE4.2 instruction where the processor has it and by tables elsewhere,
 * with the same result, and derives sector fingerprints from it. The inner routines work on the
 * raw register; their callers complement it before and after. fingerprintAll splits the sectors
 * among threads, each running fingerprintSectors on its own range, which takes whole sectors three
 * at a time where it can and the rest singly.
 */
#include "conversion/sector_fingerprint.h"

#include <array>
#include <cstring>

#include "platform/worker_threads.h"

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reflected Castagnoli

using Table = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Table makeTable() {
  Table table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    std::uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kPolynomial : 0u);
    table[0][byte] = crc;
  }
  // Slice n holds a byte's CRC after n further zero bytes, made by running slice n - 1 over one
  // more.
  for (std::size_t slice = 1; slice < 8; ++slice)
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t previous = table[slice - 1][byte];
      table[slice][byte] = (previous >> 8) ^ table[0][previous & 0xFFu];
    }
  return table;
}

constexpr Table kTable = makeTable();

/// Eight bytes at a time through eight tables, for processors without the
/// instruction.
std::uint32_t crcByTable(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
  while (size >= 8) {
    // Put together byte by byte, so neither the machine's byte order nor the alignment of `data`
    // matters.
    std::uint32_t low = crc ^ (static_cast<std::uint32_t>(data[0]) |
                               static_cast<std::uint32_t>(data[1]) << 8 |
                               static_cast<std::uint32_t>(data[2]) << 16 |
                               static_cast<std::uint32_t>(data[3]) << 24);
    // The first byte has seven more of the block behind it and so goes through table 7; the last
    // goes through table 0.
    crc = kTable[7][low & 0xFFu] ^ kTable[6][(low >> 8) & 0xFFu] ^
          kTable[5][(low >> 16) & 0xFFu] ^ kTable[4][low >> 24] ^ kTable[3][data[4]] ^
          kTable[2][data[5]] ^ kTable[1][data[6]] ^ kTable[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) crc = (crc >> 8) ^ kTable[0][(crc ^ *data++) & 0xFFu];
  return crc;
}

#if defined(__x86_64__) || defined(__i386__)
#define BYTETURN_CRC_INSTRUCTION 1

// The target attribute lets this function use SSE4.2 in a build that does not assume it. It and
// its callers may run only after haveInstruction() said yes, or the processor faults on an unknown
// instruction.
__attribute__((target("sse4.2"))) std::uint32_t crcStep(std::uint32_t crc,
                                                        const std::uint8_t* data) {
#if defined(__x86_64__)
  std::uint64_t word;
  // memcpy because `data` need not be aligned for a 64-bit read.
  std::memcpy(&word, data, 8);
  return static_cast<std::uint32_t>(__builtin_ia32_crc32di(crc, word));
#else
  std::uint32_t low, high;
  std::memcpy(&low, data, 4);
  std::memcpy(&high, data + 4, 4);
  return __builtin_ia32_crc32si(__builtin_ia32_crc32si(crc, low), high);
#endif
}

__attribute__((target("sse4.2"))) std::uint32_t crcByInstruction(std::uint32_t crc,
                                                                 const std::uint8_t* data,
                                                                 std::size_t size) {
  for (; size >= 8; data += 8, size -= 8) crc = crcStep(crc, data);
  for (; size > 0; ++data, --size) crc = __builtin_ia32_crc32qi(crc, *data);
  return crc;
}

/// Three whole sectors at once: the instruction takes a while to give its
/// result but can start a new one every cycle.
__attribute__((target("sse4.2"))) void threeSectorsByInstruction(const std::uint8_t* data,
                                                                 std::uint32_t* crcs) {
  std::uint32_t a = ~0u, b = ~0u, c = ~0u;
  // Relies on kSectorSize being a multiple of 8; otherwise the last step would read into the next
  // sector. The three chains do not depend on each other, so their steps can overlap in the
  // processor.
  for (std::size_t at = 0; at < kSectorSize; at += 8) {
    a = crcStep(a, data + at);
    b = crcStep(b, data + kSectorSize + at);
    c = crcStep(c, data + 2 * kSectorSize + at);
  }
  crcs[0] = ~a;
  crcs[1] = ~b;
  crcs[2] = ~c;
}

bool haveInstruction() {
  // Asked once and kept, as this runs for every single sector; the initialization of a local
  // static is also sound when several threads arrive together.
  static const bool have = __builtin_cpu_supports("sse4.2");
  return have;
}
#endif

std::uint32_t withFirstByte(std::uint32_t crc, const std::uint8_t* sector, std::size_t size) {
  // The low byte of the CRC gives way to the sector's first byte: 0x12345678 with 0xAB becomes
  // 0x123456AB. A conversion that changes every byte thus always changes the fingerprint. An empty
  // sector is not read and gets 0.
  return (crc & 0xFFFFFF00u) | (size > 0 ? sector[0] : 0u);
}

}  // namespace

std::uint32_t crc32c(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  // Undoes the complement of an earlier result, so a CRC can be continued: passing the CRC of one
  // piece with the next gives that of both joined. Passing 0 starts afresh.
  crc = ~crc;
#ifdef BYTETURN_CRC_INSTRUCTION
  if (haveInstruction()) return ~crcByInstruction(crc, data, size);
#endif
  return ~crcByTable(crc, data, size);
}

std::uint32_t crc32cPortable(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  return ~crcByTable(~crc, data, size);
}

std::uint32_t sectorFingerprint(const std::uint8_t* sector, std::size_t size) {
  return withFirstByte(crc32c(sector, size), sector, size);
}

// `data` is the start of the whole content, not of sector `first`, while `into` starts at that
// sector's entry. The range must lie within the content, or `left` below would wrap.
void fingerprintSectors(const std::uint8_t* data, std::uint64_t length, std::uint64_t first,
                        std::uint64_t count, std::uint32_t* into) {
  std::uint64_t sector = first;
  const std::uint64_t end = first + count;
#ifdef BYTETURN_CRC_INSTRUCTION
  if (haveInstruction()) {
    const std::uint64_t whole = length / kSectorSize;
    // Stops before a short last sector: with five whole sectors and 99 bytes, sectors 0 to 2 go
    // together, and 3, 4 and the short 5 through the loop below.
    for (; sector + 3 <= end && sector + 3 <= whole; sector += 3, into += 3) {
      const std::uint8_t* at = data + sector * kSectorSize;
      threeSectorsByInstruction(at, into);
      // The three results are plain CRCs; this makes them what sectorFingerprint returns.
      for (int i = 0; i < 3; ++i) into[i] = withFirstByte(into[i], at + i * kSectorSize, 1);
    }
  }
#endif
  for (; sector < end; ++sector, ++into) {
    std::uint64_t start = sector * kSectorSize;
    std::uint64_t left = length - start;
    auto size = static_cast<std::size_t>(left < kSectorSize ? left : kSectorSize);
    *into = sectorFingerprint(data + start, size);
  }
}

void fingerprintAll(const std::uint8_t* data, std::uint64_t length, std::uint32_t* into) {
  fingerprintAll(data, length, 0, sectorsIn(length), into);
}

void fingerprintAll(const std::uint8_t* data, std::uint64_t length, std::uint64_t first,
                    std::uint64_t count, std::uint32_t* into) {
  constexpr unsigned kMostThreads = 4;
  // Below this a thread costs more than it saves.
  constexpr std::uint64_t kLeastPerThread = (std::uint64_t{16} << 20) / kSectorSize;
  // For 40 MiB, four parts would get 10 MiB each and three about 13, both under 16, so at most two
  // are used.
  unsigned parts = usableThreads(kMostThreads);
  while (parts > 1 && count / parts < kLeastPerThread) --parts;
  runInParallel(parts, [&](unsigned part) {
    // Each part ends where the next begins, so no entry is written twice or left out: 10 sectors
    // in 4 parts give 0-2, 2-5, 5-7 and 7-10, ends excluded.
    std::uint64_t begin = count * part / parts;
    std::uint64_t end = count * (part + 1) / parts;
    fingerprintSectors(data, length, first + begin, end - begin, into + begin);
  });
}
