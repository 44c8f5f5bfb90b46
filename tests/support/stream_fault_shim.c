/* Preloaded into byteturn by the fault tests to make its file streams fail
 * in ways a healthy disk will not. It wraps every stream made by fdopen in
 * one whose reads and writes it can break, steered by environment variables:
 *
 *   SHIM_READ_ERROR_ON=N      the Nth stream opened for reading fails with
 *                             EIO once SHIM_READ_ERROR_AFTER bytes (default
 *                             0) have been read from it
 *   SHIM_RESIZE_PATH=P        when the first reading stream is closed, the
 *   SHIM_RESIZE_TO=N          file at P is set to N bytes (grown or cut)
 *   SHIM_WRITE_ERROR=1        writes to a stream opened for writing fail
 *                             with EIO, and so do positioned writes to its
 *                             file descriptor
 *   SHIM_WRITE_MOST=N         every positioned write takes at most N bytes,
 *                             as a disk may
 *   SHIM_PWRITE_FAIL=C:E,...  the Cth positioned write (counted from 1)
 *                             fails with errno E, for each pair listed
 *   SHIM_NO_HOLES=1           a search for a hole finds none before the end
 *                             of the file, as on a file system that cannot
 *                             tell where its holes are
 *   SHIM_WRITE_DELAY_MS=N     every positioned write first waits N
 *                             milliseconds, so a test can act during it
 *   SHIM_READ_DELAY_MS=N      every read of a wrapped stream likewise
 *   SHIM_CLOSE_ERROR=1        closing a stream opened for writing fails with
 *                             EIO (the file underneath is closed all the same)
 *   SHIM_SIGNAL_ON_WRITE=S    signal S is sent to the process as the first
 *                             write to a stream opened for writing, or to
 *                             its descriptor, begins
 *   SHIM_FALLOCATE_ERROR=E    every fallocate fails with errno E
 *   SHIM_INTERRUPT=1          every file call byteturn makes (open, stat,
 *                             fstat, pread, pwrite, fallocate, ftruncate,
 *                             fsync, a stream's read and close) is first cut
 *                             short by a signal: every other call of each kind
 *                             fails with EINTR, a close after closing
 *   SHIM_READDIR_DELAY_US=N   every read of a directory entry first waits N
 *                             microseconds, as a big folder on a cold disk
 *   SHIM_STAT_ERROR_NAME=N    examining an entry named N in its directory
 *                             (fstatat) fails with EACCES
 *   SHIM_REQUEST_LOG=P        each read request the program makes of a stream
 *                             is appended to the file at P as a line
 *                             "<stream> <bytes>", streams numbered from 1 in
 *                             the order they were opened; the streams are
 *                             then left without a buffer, so every request
 *                             reaches the library, those a buffer would have
 *                             served without it included
 *   SHIM_SYNC_LOG=P           the path of every file or folder the program
 *                             syncs (fsync) is appended to the file at P as
 *                             a line, before the sync
 *   SHIM_SYNC_DELAY_PATH=P    syncing the file at P first waits
 *   SHIM_SYNC_DELAY_MS=N      N milliseconds, as a slow disk does
 *   SHIM_PAUSE_FILE=P         at the first read of a wrapped stream
 *   SHIM_PAUSE_AT=read|write  (read) or the first positioned write (write),
 *                             the file P.reached is made, and the call waits
 *                             until a file P exists, so a test can act at
 *                             that moment for as long as it needs
 *   SHIM_LINK_ERROR=E         every hard link made fails with errno E, as on
 *                             a file system without them
 *   SHIM_RENAME_NOREPLACE_ERROR=E  every rename that must not replace fails
 *                             with errno E
 *   SHIM_EXCLUSIVE_ERROR=E    every exclusive create (O_EXCL) of a name
 *                             ending ".rec" fails with errno E
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/stat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef FILE* (*fdopen_fn)(int, const char*);
typedef int (*fileno_fn)(FILE*);

struct wrapped {
  FILE* outer;
  FILE* inner;
  long long readSoFar;
  long long failReadAfter; /* -1: never */
  int failWrites;
  int resizeOnClose;
  int failClose;
  int signalOnWrite; /* 0: none */
  int number; /* order of opening, from 1 */
};

/* The streams handed out, so fileno can answer with the file underneath. */
enum { kMostStreams = 16 };
static struct wrapped* gStreams[kMostStreams];

static long long envNumber(const char* name, long long fallback) {
  const char* text = getenv(name);
  return text && *text ? atoll(text) : fallback;
}

/* Calls of each kind made so far, for SHIM_INTERRUPT. */
enum { kOpen, kStat, kFstat, kPread, kPwrite, kFallocate, kTruncate, kSync, kRead, kClose, kKinds };
static int gCalls[kKinds];

/* True when this call of its kind is to be cut short by a signal. */
static int interrupted(int kind) {
  if (envNumber("SHIM_INTERRUPT", 0) == 0) return 0;
  if (gCalls[kind]++ % 2 != 0) return 0;
  errno = EINTR;
  return 1;
}

/* Waits the milliseconds the variable `name` asks for, signals or not. */
static void delayBy(const char* name) {
  long long delay = envNumber(name, 0);
  if (delay <= 0) return;
  struct timespec wait = {(time_t)(delay / 1000), (long)(delay % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

/* Waits at the moment SHIM_PAUSE_AT names, the first time it comes. */
static void pauseAt(const char* moment) {
  static int paused;
  const char* path = getenv("SHIM_PAUSE_FILE");
  const char* at = getenv("SHIM_PAUSE_AT");
  if (paused || !path || !at || strcmp(at, moment) != 0) return;
  paused = 1;
  char reached[4096];
  snprintf(reached, sizeof reached, "%s.reached", path);
  int fd = open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  close(fd);
  struct stat status;
  while (stat(path, &status) != 0) {
    struct timespec wait = {0, 10 * 1000000L};
    nanosleep(&wait, NULL);
  }
}

static ssize_t wrappedRead(void* cookie, char* buffer, size_t size) {
  struct wrapped* w = cookie;
  pauseAt("read");
  delayBy("SHIM_READ_DELAY_MS");
  if (interrupted(kRead)) return -1;
  if (w->failReadAfter >= 0) {
    long long room = w->failReadAfter - w->readSoFar;
    if (room <= 0) {
      errno = EIO;
      return -1;
    }
    if ((long long)size > room) size = (size_t)room;
  }
  size_t got = fread(buffer, 1, size, w->inner);
  if (got == 0 && ferror(w->inner)) return -1;
  w->readSoFar += (long long)got;
  return (ssize_t)got;
}

static ssize_t wrappedWrite(void* cookie, const char* buffer, size_t size) {
  struct wrapped* w = cookie;
  if (w->signalOnWrite) {
    int signal = w->signalOnWrite;
    w->signalOnWrite = 0;
    kill(getpid(), signal);
  }
  if (w->failWrites) {
    errno = EIO;
    return -1;
  }
  size_t put = fwrite(buffer, 1, size, w->inner);
  if (put < size && fflush(w->inner) != 0) return -1;
  return (ssize_t)put;
}

static int wrappedClose(void* cookie) {
  struct wrapped* w = cookie;
  int result = fclose(w->inner);
  if (w->resizeOnClose) {
    const char* path = getenv("SHIM_RESIZE_PATH");
    if (path && truncate(path, (off_t)envNumber("SHIM_RESIZE_TO", 0)) != 0) abort();
  }
  for (int i = 0; i < kMostStreams; ++i)
    if (gStreams[i] == w) gStreams[i] = NULL;
  int failClose = w->failClose;
  free(w);
  if (failClose) {
    errno = EIO;
    return -1;
  }
  if (result == 0 && interrupted(kClose)) return -1;
  return result;
}

int fileno(FILE* stream) {
  static fileno_fn realFileno;
  if (!realFileno) realFileno = (fileno_fn)dlsym(RTLD_NEXT, "fileno");
  for (int i = 0; i < kMostStreams; ++i)
    if (gStreams[i] && gStreams[i]->outer == stream) return realFileno(gStreams[i]->inner);
  return realFileno(stream);
}

FILE* fdopen(int fd, const char* mode) {
  static fdopen_fn realFdopen;
  static int readingStreams;
  static int streams;
  if (!realFdopen) realFdopen = (fdopen_fn)dlsym(RTLD_NEXT, "fdopen");

  FILE* inner = realFdopen(fd, mode);
  if (!inner) return NULL;
  /* The inner stream works unbuffered so the outer one sees every fault. */
  setvbuf(inner, NULL, _IONBF, 0);

  struct wrapped* w = calloc(1, sizeof *w);
  w->inner = inner;
  w->failReadAfter = -1;
  w->number = ++streams;
  if (mode[0] == 'r' && !strchr(mode, '+')) {
    ++readingStreams;
    if (envNumber("SHIM_READ_ERROR_ON", 0) == readingStreams)
      w->failReadAfter = envNumber("SHIM_READ_ERROR_AFTER", 0);
    w->resizeOnClose = readingStreams == 1 && getenv("SHIM_RESIZE_PATH") != NULL;
  } else {
    w->failWrites = envNumber("SHIM_WRITE_ERROR", 0) != 0;
    w->failClose = envNumber("SHIM_CLOSE_ERROR", 0) != 0;
    w->signalOnWrite = (int)envNumber("SHIM_SIGNAL_ON_WRITE", 0);
  }
  cookie_io_functions_t io = {wrappedRead, wrappedWrite, NULL, wrappedClose};
  w->outer = fopencookie(w, mode, io);
  for (int i = 0; i < kMostStreams; ++i)
    if (!gStreams[i]) {
      gStreams[i] = w;
      break;
    }
  return w->outer;
}

typedef ssize_t (*pwrite_fn)(int, const void*, size_t, off_t);
typedef int (*fstat_fn)(int, struct stat*);

/* Positioned writes made so far, for SHIM_PWRITE_FAIL. */
static long long gPwrites;

/* The errno SHIM_PWRITE_FAIL lists for the `call`th positioned write; 0 when
 * it is not listed. */
static int listedFailure(long long call) {
  const char* list = getenv("SHIM_PWRITE_FAIL");
  while (list && *list) {
    char* end;
    long long listed = strtoll(list, &end, 10);
    if (*end != ':') return 0;
    long long error = strtoll(end + 1, &end, 10);
    if (listed == call) return (int)error;
    list = *end == ',' ? end + 1 : NULL;
  }
  return 0;
}

/* Positioned writes go past the stream to its descriptor; they fail alike. */
ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static pwrite_fn realPwrite;
  if (!realPwrite) realPwrite = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite");
  static fileno_fn realFileno;
  if (!realFileno) realFileno = (fileno_fn)dlsym(RTLD_NEXT, "fileno");
  for (int i = 0; i < kMostStreams; ++i)
    if (gStreams[i] && gStreams[i]->failWrites && realFileno(gStreams[i]->inner) == fd) {
      errno = EIO;
      return -1;
    }
  for (int i = 0; i < kMostStreams; ++i)
    if (gStreams[i] && gStreams[i]->signalOnWrite && realFileno(gStreams[i]->inner) == fd) {
      int signal = gStreams[i]->signalOnWrite;
      gStreams[i]->signalOnWrite = 0;
      kill(getpid(), signal);
    }
  pauseAt("write");
  int failure = listedFailure(++gPwrites);
  if (failure != 0) {
    errno = failure;
    return -1;
  }
  delayBy("SHIM_WRITE_DELAY_MS");
  if (interrupted(kPwrite)) return -1;
  long long most = envNumber("SHIM_WRITE_MOST", 0);
  if (most > 0 && (long long)size > most) size = (size_t)most;
  return realPwrite(fd, buffer, size, offset);
}

typedef off_t (*lseek_fn)(int, off_t, int);

/* Without holes to tell, every byte up to the end counts as data. */
static off_t seekWithoutHoles(const char* name, int fd, off_t offset, int whence) {
  lseek_fn real = (lseek_fn)dlsym(RTLD_NEXT, name);
  if (whence != SEEK_HOLE || envNumber("SHIM_NO_HOLES", 0) == 0) return real(fd, offset, whence);
  fstat_fn realFstat = (fstat_fn)dlsym(RTLD_NEXT, "fstat");
  struct stat status;
  if (realFstat(fd, &status) != 0) return -1;
  if (offset < 0 || offset >= status.st_size) {
    errno = ENXIO;
    return -1;
  }
  return real(fd, status.st_size, SEEK_SET);
}

off_t lseek(int fd, off_t offset, int whence) {
  return seekWithoutHoles("lseek", fd, offset, whence);
}

off_t lseek64(int fd, off_t offset, int whence) {
  return seekWithoutHoles("lseek64", fd, offset, whence);
}

/* Appends `length` bytes of `line` to the log at `path`. */
static void appendToLog(const char* path, const char* line, size_t length) {
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) abort();
  if (write(fd, line, length) != (ssize_t)length) abort();
  close(fd);
}

/* The request log, for the streams this shim handed out. */
static void logRequest(FILE* stream, size_t bytes) {
  const char* path = getenv("SHIM_REQUEST_LOG");
  if (!path) return;
  for (int i = 0; i < kMostStreams; ++i)
    if (gStreams[i] && gStreams[i]->outer == stream) {
      char line[64];
      int length = snprintf(line, sizeof line, "%d %zu\n", gStreams[i]->number, bytes);
      appendToLog(path, line, (size_t)length);
      return;
    }
}

typedef int (*setvbuf_fn)(FILE*, char*, int, size_t);

int setvbuf(FILE* stream, char* buffer, int mode, size_t size) {
  static setvbuf_fn realSetvbuf;
  if (!realSetvbuf) realSetvbuf = (setvbuf_fn)dlsym(RTLD_NEXT, "setvbuf");
  if (getenv("SHIM_REQUEST_LOG"))
    for (int i = 0; i < kMostStreams; ++i)
      if (gStreams[i] && gStreams[i]->outer == stream) return realSetvbuf(stream, NULL, _IONBF, 0);
  return realSetvbuf(stream, buffer, mode, size);
}

typedef size_t (*fread_fn)(void*, size_t, size_t, FILE*);

/* stdio may make this a macro for C callers; here it is the function. */
size_t(fread_unlocked)(void* into, size_t size, size_t count, FILE* stream) {
  static fread_fn realRead;
  if (!realRead) realRead = (fread_fn)dlsym(RTLD_NEXT, "fread_unlocked");
  logRequest(stream, size * count);
  return realRead(into, size, count, stream);
}

size_t fread(void* into, size_t size, size_t count, FILE* stream) {
  static fread_fn realRead;
  if (!realRead) realRead = (fread_fn)dlsym(RTLD_NEXT, "fread");
  logRequest(stream, size * count);
  return realRead(into, size, count, stream);
}

typedef int (*fallocate_fn)(int, int, off_t, off_t);

static int failOrFallocate(const char* name, int fd, int mode, off_t offset, off_t length) {
  if (interrupted(kFallocate)) return -1;
  long long reason = envNumber("SHIM_FALLOCATE_ERROR", 0);
  if (reason != 0) {
    errno = (int)reason;
    return -1;
  }
  fallocate_fn real = (fallocate_fn)dlsym(RTLD_NEXT, name);
  return real(fd, mode, offset, length);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  return failOrFallocate("fallocate", fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off_t offset, off_t length) {
  return failOrFallocate("fallocate64", fd, mode, offset, length);
}

/* The calls SHIM_INTERRUPT cuts short beside the stream's own. */
typedef int (*open_fn)(const char*, int, ...);

int open(const char* path, int flags, ...) {
  static open_fn realOpen;
  if (!realOpen) realOpen = (open_fn)dlsym(RTLD_NEXT, "open");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list rest;
    va_start(rest, flags);
    mode = (mode_t)va_arg(rest, int);
    va_end(rest);
  }
  if (interrupted(kOpen)) return -1;
  return realOpen(path, flags, mode);
}

typedef int (*openat_fn)(int, const char*, int, ...);

static int endsWith(const char* text, const char* end) {
  size_t length = strlen(text), endLength = strlen(end);
  return length >= endLength && strcmp(text + length - endLength, end) == 0;
}

int openat(int folder, const char* path, int flags, ...) {
  static openat_fn realOpenat;
  if (!realOpenat) realOpenat = (openat_fn)dlsym(RTLD_NEXT, "openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list rest;
    va_start(rest, flags);
    mode = (mode_t)va_arg(rest, int);
    va_end(rest);
  }
  long long refused = envNumber("SHIM_EXCLUSIVE_ERROR", 0);
  if (refused != 0 && (flags & O_EXCL) && endsWith(path, ".rec")) {
    errno = (int)refused;
    return -1;
  }
  return realOpenat(folder, path, flags, mode);
}

typedef int (*linkat_fn)(int, const char*, int, const char*, int);
typedef int (*renameat2_fn)(int, const char*, int, const char*, unsigned);

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static linkat_fn real;
  if (!real) real = (linkat_fn)dlsym(RTLD_NEXT, "linkat");
  long long refused = envNumber("SHIM_LINK_ERROR", 0);
  if (refused != 0) {
    errno = (int)refused;
    return -1;
  }
  return real(fromFolder, from, toFolder, to, flags);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static renameat2_fn real;
  if (!real) real = (renameat2_fn)dlsym(RTLD_NEXT, "renameat2");
  long long refused = envNumber("SHIM_RENAME_NOREPLACE_ERROR", 0);
  if (refused != 0 && (flags & RENAME_NOREPLACE)) {
    errno = (int)refused;
    return -1;
  }
  return real(fromFolder, from, toFolder, to, flags);
}

typedef int (*stat_fn)(const char*, struct stat*);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef int (*ftruncate_fn)(int, off_t);
typedef int (*fsync_fn)(int);

int stat(const char* path, struct stat* status) {
  static stat_fn real;
  if (!real) real = (stat_fn)dlsym(RTLD_NEXT, "stat");
  if (interrupted(kStat)) return -1;
  return real(path, status);
}

int fstat(int fd, struct stat* status) {
  static fstat_fn real;
  if (!real) real = (fstat_fn)dlsym(RTLD_NEXT, "fstat");
  if (interrupted(kFstat)) return -1;
  return real(fd, status);
}

ssize_t pread(int fd, void* into, size_t size, off_t offset) {
  static pread_fn real;
  if (!real) real = (pread_fn)dlsym(RTLD_NEXT, "pread");
  if (interrupted(kPread)) return -1;
  return real(fd, into, size, offset);
}

int ftruncate(int fd, off_t length) {
  static ftruncate_fn real;
  if (!real) real = (ftruncate_fn)dlsym(RTLD_NEXT, "ftruncate");
  if (interrupted(kTruncate)) return -1;
  return real(fd, length);
}

static void logSync(int fd) {
  const char* path = getenv("SHIM_SYNC_LOG");
  if (!path) return;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) length = 0;
  target[length++] = '\n';
  appendToLog(path, target, (size_t)length);
}

/* Waits SHIM_SYNC_DELAY_MS where `fd` is the file SHIM_SYNC_DELAY_PATH names. */
static void delaySync(int fd) {
  const char* path = getenv("SHIM_SYNC_DELAY_PATH");
  struct stat named, synced;
  if (!path || stat(path, &named) != 0 || fstat(fd, &synced) != 0) return;
  if (named.st_dev == synced.st_dev && named.st_ino == synced.st_ino)
    delayBy("SHIM_SYNC_DELAY_MS");
}

int fsync(int fd) {
  static fsync_fn real;
  if (!real) real = (fsync_fn)dlsym(RTLD_NEXT, "fsync");
  logSync(fd);
  delaySync(fd);
  if (interrupted(kSync)) return -1;
  return real(fd);
}

static void delayDirectoryRead(void) {
  long long delay = envNumber("SHIM_READDIR_DELAY_US", 0);
  if (delay <= 0) return;
  struct timespec wait = {(time_t)(delay / 1000000), (long)(delay % 1000000) * 1000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

typedef struct dirent* (*readdir_fn)(DIR*);
typedef struct dirent64* (*readdir64_fn)(DIR*);

struct dirent* readdir(DIR* directory) {
  static readdir_fn real;
  if (!real) real = (readdir_fn)dlsym(RTLD_NEXT, "readdir");
  delayDirectoryRead();
  return real(directory);
}

struct dirent64* readdir64(DIR* directory) {
  static readdir64_fn real;
  if (!real) real = (readdir64_fn)dlsym(RTLD_NEXT, "readdir64");
  delayDirectoryRead();
  return real(directory);
}

typedef int (*fstatat_fn)(int, const char*, struct stat*, int);

static int statRefused(const char* name) {
  const char* refused = getenv("SHIM_STAT_ERROR_NAME");
  if (!refused || !*refused || strcmp(name, refused) != 0) return 0;
  errno = EACCES;
  return 1;
}

int fstatat(int directory, const char* name, struct stat* status, int flags) {
  static fstatat_fn real;
  if (!real) real = (fstatat_fn)dlsym(RTLD_NEXT, "fstatat");
  if (statRefused(name)) return -1;
  return real(directory, name, status, flags);
}

typedef int (*fstatat64_fn)(int, const char*, struct stat64*, int);

int fstatat64(int directory, const char* name, struct stat64* status, int flags) {
  static fstatat64_fn real;
  if (!real) real = (fstatat64_fn)dlsym(RTLD_NEXT, "fstatat64");
  if (statRefused(name)) return -1;
  return real(directory, name, status, flags);
}
