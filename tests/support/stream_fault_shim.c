/* Preloaded into byteturn by the fault tests to make its files fail in ways
 * a healthy disk will not. It watches the descriptors byteturn opens on the
 * file the user chose: those opened without waiting (O_NONBLOCK, as every
 * open of that file by its name is) and those reopened through
 * /proc/self/fd. Reads, positioned writes and closes of them it can break;
 * how byteturn reads them (its buffer, its calls) it leaves as it is. Steered
 * by environment variables:
 *
 *   SHIM_READ_ERROR_ON=N      the file's Nth opening for reading fails with
 *                             EIO once SHIM_READ_ERROR_AFTER bytes (default
 *                             0) have been read from it
 *   SHIM_RESIZE_PATH=P        when the first opening for reading is closed,
 *   SHIM_RESIZE_TO=N          the file at P is set to N bytes (grown or cut)
 *   SHIM_WRITE_ERROR=1        positioned writes to the file opened for
 *                             writing fail with EIO
 *   SHIM_WRITE_MOST=N         every positioned write takes at most N bytes,
 *                             as a disk may
 *   SHIM_PWRITE_FAIL=C:E,...  the Cth positioned write (counted from 1)
 *                             fails with errno E, for each pair listed
 *   SHIM_NO_HOLES=1           a search for a hole finds none before the end
 *                             of the file, as on a file system that cannot
 *                             tell where its holes are
 *   SHIM_WRITE_DELAY_MS=N     every positioned write first waits N
 *                             milliseconds, so a test can act during it
 *   SHIM_READ_DELAY_MS=N      every read of a watched descriptor likewise
 *   SHIM_CLOSE_ERROR=1        closing the file opened for writing fails with
 *                             EIO (it is closed all the same)
 *   SHIM_SIGNAL_ON_WRITE=S    signal S is sent to the process as the first
 *                             positioned write to the file opened for
 *                             writing begins
 *   SHIM_FALLOCATE_ERROR=E    every fallocate fails with errno E
 *   SHIM_INTERRUPT=1          every file call byteturn makes (open, stat,
 *                             fstat, pread, pwrite, fallocate, ftruncate,
 *                             fsync, a read and a close of a watched
 *                             descriptor) is first cut short by a signal:
 *                             every other call of each kind fails with
 *                             EINTR, a close after closing
 *   SHIM_READDIR_DELAY_US=N   every read of a directory entry first waits N
 *                             microseconds, as a big folder on a cold disk
 *   SHIM_STAT_ERROR_NAME=N    examining an entry named N in its directory
 *                             (fstatat) fails with EACCES
 *   SHIM_READ_LOG=P           each read of a watched descriptor is appended
 *                             to the file at P as a line "<opening> <bytes
 *                             asked> <bytes read>", openings numbered from 1
 *                             in the order they were made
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

/* A watched descriptor: an opening of the file the user chose. */
struct watched {
  int fd; /* -1: a free entry */
  long long readSoFar;
  long long failReadAfter; /* -1: never */
  int failWrites;
  int resizeOnClose;
  int failClose;
  int signalOnWrite; /* 0: none */
  int number; /* order of opening, from 1 */
};

enum { kMostWatched = 16 };
static struct watched gWatched[kMostWatched];
static int gWatchedReady;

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

/* The entry watching `fd`; null when it is not watched. */
static struct watched* watchedAs(int fd) {
  if (!gWatchedReady || fd < 0) return NULL;
  for (int i = 0; i < kMostWatched; ++i)
    if (gWatched[i].fd == fd) return &gWatched[i];
  return NULL;
}

/* Starts watching `fd`, just opened on the chosen file. */
static void watch(int fd, int reading) {
  static int readings;
  static int openings;
  if (!gWatchedReady) {
    for (int i = 0; i < kMostWatched; ++i) gWatched[i].fd = -1;
    gWatchedReady = 1;
  }
  struct watched* w = NULL;
  for (int i = 0; i < kMostWatched && !w; ++i)
    if (gWatched[i].fd < 0) w = &gWatched[i];
  if (!w) abort();
  memset(w, 0, sizeof *w);
  w->fd = fd;
  w->failReadAfter = -1;
  w->number = ++openings;
  if (reading) {
    ++readings;
    if (envNumber("SHIM_READ_ERROR_ON", 0) == readings)
      w->failReadAfter = envNumber("SHIM_READ_ERROR_AFTER", 0);
    w->resizeOnClose = readings == 1 && getenv("SHIM_RESIZE_PATH") != NULL;
  } else {
    w->failWrites = envNumber("SHIM_WRITE_ERROR", 0) != 0;
    w->failClose = envNumber("SHIM_CLOSE_ERROR", 0) != 0;
    w->signalOnWrite = (int)envNumber("SHIM_SIGNAL_ON_WRITE", 0);
  }
}

/* Appends `length` bytes of `line` to the log at `path`. */
static void appendToLog(const char* path, const char* line, size_t length);

typedef ssize_t (*read_fn)(int, void*, size_t);

ssize_t read(int fd, void* into, size_t size) {
  static read_fn real;
  if (!real) real = (read_fn)dlsym(RTLD_NEXT, "read");
  struct watched* w = watchedAs(fd);
  if (!w) return real(fd, into, size);
  pauseAt("read");
  size_t asked = size;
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
  ssize_t got = real(fd, into, size);
  if (got > 0) w->readSoFar += got;
  const char* log = getenv("SHIM_READ_LOG");
  if (log && got >= 0) {
    char line[80];
    int length = snprintf(line, sizeof line, "%d %zu %zd\n", w->number, asked, got);
    int saved = errno;
    appendToLog(log, line, (size_t)length);
    errno = saved;
  }
  return got;
}

typedef int (*close_fn)(int);

int close(int fd) {
  static close_fn real;
  if (!real) real = (close_fn)dlsym(RTLD_NEXT, "close");
  struct watched* w = watchedAs(fd);
  if (!w) return real(fd);
  struct watched closing = *w;
  w->fd = -1;
  int result = real(fd);
  if (closing.resizeOnClose) {
    const char* path = getenv("SHIM_RESIZE_PATH");
    if (path && truncate(path, (off_t)envNumber("SHIM_RESIZE_TO", 0)) != 0) abort();
  }
  if (closing.failClose) {
    errno = EIO;
    return -1;
  }
  if (result == 0 && interrupted(kClose)) return -1;
  return result;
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

ssize_t pwrite(int fd, const void* buffer, size_t size, off_t offset) {
  static pwrite_fn realPwrite;
  if (!realPwrite) realPwrite = (pwrite_fn)dlsym(RTLD_NEXT, "pwrite");
  struct watched* w = watchedAs(fd);
  if (w && w->failWrites) {
    errno = EIO;
    return -1;
  }
  if (w && w->signalOnWrite) {
    int signal = w->signalOnWrite;
    w->signalOnWrite = 0;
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

/* The opening of `path` just made, watched where it is one of the chosen
 * file. */
static int opened(int fd, const char* path, int flags) {
  if (fd >= 0 && ((flags & O_NONBLOCK) || strncmp(path, "/proc/self/fd/", 14) == 0))
    watch(fd, (flags & O_ACCMODE) == O_RDONLY);
  return fd;
}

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
  return opened(realOpen(path, flags, mode), path, flags);
}

/* The checked open the hardened build calls where its flags are not known
 * when it is compiled. */
typedef int (*open_2_fn)(const char*, int);

int __open_2(const char* path, int flags) {
  static open_2_fn real;
  if (!real) real = (open_2_fn)dlsym(RTLD_NEXT, "__open_2");
  if (interrupted(kOpen)) return -1;
  return opened(real(path, flags), path, flags);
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
