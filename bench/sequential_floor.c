/* The conversion's passes one after another with nothing beside them, as the
 * reference byteturn is timed against: measure the file in 100-byte stream
 * requests, take one block as large as the file, load it in 100-byte
 * requests, convert it, overwrite the file, cut it to length and sync it.
 * It gets byteturn's 256 KiB stream buffer, a block with its pages already
 * in place and a conversion loop the compiler vectorises, so what differs
 * from byteturn is how the passes are arranged.
 *
 * Usage: sequential_floor FILE         complement every byte
 *        sequential_floor FILE VALUE   add VALUE to every byte modulo 256
 */
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

enum { kChunk = 100, kSpare = 200, kStreamBuffer = 256 * 1024 };

/* One pass at a time, so one buffer serves both; it starts on a page, as
 * byteturn's does. */
static char streamBuffer[kStreamBuffer] __attribute__((aligned(4096)));

static FILE* openBuffered(const char* path, const char* mode) {
  FILE* file = fopen(path, mode);
  if (file == NULL || setvbuf(file, streamBuffer, _IOFBF, kStreamBuffer) != 0) {
    perror(path);
    exit(1);
  }
  return file;
}

/* Kept out of main, which the compiler optimises as code that runs once. */
__attribute__((noinline)) static void convert(unsigned char* data, size_t size, int complement,
                                              unsigned char delta) {
  if (complement)
    for (size_t i = 0; i < size; ++i) data[i] = (unsigned char)~data[i];
  else
    for (size_t i = 0; i < size; ++i) data[i] = (unsigned char)(data[i] + delta);
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    fprintf(stderr, "usage: %s FILE [VALUE]\n", argv[0]);
    return 2;
  }
  unsigned char scratch[kChunk];
  size_t count, size = 0, loaded = 0;

  FILE* file = openBuffered(argv[1], "rb");
  while ((count = fread(scratch, 1, kChunk, file)) > 0) size += count;
  if (ferror(file) || fclose(file) != 0) return 1;

  unsigned char* block = mmap(NULL, size + kSpare, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) return 1;

  file = openBuffered(argv[1], "rb");
  while (loaded < size && (count = fread(block + loaded, 1, kChunk, file)) > 0) loaded += count;
  if (ferror(file) || fclose(file) != 0 || loaded != size) return 1;

  convert(block, size, argc == 2, argc == 3 ? (unsigned char)atoi(argv[2]) : 0);

  file = fopen(argv[1], "r+b");
  if (file == NULL || fwrite(block, 1, size, file) != size || fflush(file) != 0 ||
      ftruncate(fileno(file), (off_t)size) != 0 || fsync(fileno(file)) != 0 || fclose(file) != 0)
    return 1;
  return munmap(block, size + kSpare) == 0 ? 0 : 1;
}
