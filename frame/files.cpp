// Binary fields in little-endian order, safe file replacement and the folder lister.
#include "frame/files.h"

#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
int bigendian = 1;
filehook readhook = freadswapped;
filewritehook writehook = fwriteswapped;
#else
int bigendian = 0;
filehook readhook = fread;
filewritehook writehook = fwrite;
#endif

namelist namelists[1];

void setendianness() {
  int probe = 0x12345678;
  unsigned char first;
  memcpy(&first, &probe, 1);
  bigendian = first == 0x12;
  if (bigendian) {
    readhook = freadswapped;
    writehook = fwriteswapped;
  } else {
    readhook = fread;
    writehook = fwrite;
  }
}

static int swappablesize(size_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// Each element's bytes come off the disk last byte first. A short read stops at the
// last whole element and reports how many there were.
size_t freadswapped(void *buffer, size_t size, size_t count, FILE *stream) {
  if (!swappablesize(size)) return 0;
  unsigned char *out = static_cast<unsigned char *>(buffer);
  if (size == 1) return fread(out, 1, count, stream);
  unsigned char element[8];
  size_t done = 0;
  for (; done < count; done++) {
    if (fread(element, 1, size, stream) != size) break;
    for (size_t i = 0; i < size; i++) out[done * size + i] = element[size - 1 - i];
  }
  return done;
}

size_t fwriteswapped(const void *buffer, size_t size, size_t count, FILE *stream) {
  if (!swappablesize(size)) return 0;
  const unsigned char *in = static_cast<const unsigned char *>(buffer);
  if (size == 1) return fwrite(in, 1, count, stream);
  unsigned char element[8];
  size_t done = 0;
  for (; done < count; done++) {
    for (size_t i = 0; i < size; i++) element[i] = in[done * size + size - 1 - i];
    if (fwrite(element, 1, size, stream) != size) break;
  }
  return done;
}

int readint32(FILE *f, int *value) {
  int32_t v;
  if (readhook(&v, 4, 1, f) != 1) return 0;
  *value = v;
  return 1;
}

int readfloat(FILE *f, float *value) {
  float v;
  if (readhook(&v, 4, 1, f) != 1) return 0;
  *value = v;
  return 1;
}

int readint16(FILE *f, short *value) {
  int16_t v;
  if (readhook(&v, 2, 1, f) != 1) return 0;
  *value = v;
  return 1;
}

int readbytes(FILE *f, void *data, int count) {
  if (count < 0) return 0;
  if (count == 0) return 1;
  return readhook(data, 1, size_t(count), f) == size_t(count);
}

int writeint32(FILE *f, int value) {
  int32_t v = value;
  return writehook(&v, 4, 1, f) == 1;
}

int writefloat(FILE *f, float value) { return writehook(&value, 4, 1, f) == 1; }

int writeint16(FILE *f, short value) {
  int16_t v = value;
  return writehook(&v, 2, 1, f) == 1;
}

int writebytes(FILE *f, const void *data, int count) {
  if (count < 0) return 0;
  if (count == 0) return 1;
  return writehook(data, 1, size_t(count), f) == size_t(count);
}

// ---------------------------------------------------------------------------
// Replacing a file: write "<path>.quorvane-save-<pid>", then rename it over the old one.

int syncwrites = 1;
int (*synchook)(int fd) = fsync;

// The folder part of a path ("." when there is none, "/" for the root).
static void folderof(const char *path, char *folder, size_t size) {
  const char *slash = strrchr(path, '/');
  if (!slash) {
    snprintf(folder, size, ".");
  } else if (slash == path) {
    snprintf(folder, size, "/");
  } else {
    snprintf(folder, size, "%.*s", int(slash - path), path);
  }
}

// The largest process id the system hands out (/proc/sys/kernel/pid_max), else the
// kernel's upper limit for it.
static long largestprocessid() {
  long largest = 4194304;
  if (FILE *f = fopen("/proc/sys/kernel/pid_max", "rb")) {
    long value = 0;
    if (fscanf(f, "%ld", &value) == 1 && value > 0 && value <= largest) largest = value;
    fclose(f);
  }
  return largest;
}

// The process id of a temporary file that a save of the file named `file` makes, else 0:
// the name is "<file>.quorvane-save-<pid>" with the id written as beginatomicwrite writes
// it (no sign, no leading zero) and no larger than the largest process id.
static long temporaryowner(const char *name, const char *file, long largest) {
  size_t filelength = strlen(file), marklength = strlen(temporarymark);
  if (strncmp(name, file, filelength) != 0 || strncmp(name + filelength, temporarymark, marklength) != 0) return 0;
  const char *digits = name + filelength + marklength;
  size_t count = strspn(digits, "0123456789");
  if (count == 0 || count > 9 || digits[count] != 0 || digits[0] == '0') return 0;
  long owner = strtol(digits, nullptr, 10);
  return owner <= largest ? owner : 0;
}

int removestaletemporaries(const char *path) {
  char folder[sizeof atomicfile::path];
  folderof(path, folder, sizeof folder);
  const char *slash = strrchr(path, '/');
  const char *file = slash ? slash + 1 : path;
  if (!file[0]) return 0;
  DIR *dir = opendir(folder);
  if (!dir) return 0;
  int removed = 0;
  long self = long(getpid()), largest = largestprocessid();
  while (struct dirent *entry = readdir(dir)) {
    long owner = temporaryowner(entry->d_name, file, largest);
    // A temporary file of a process still running is its save in the making.
    if (owner <= 0 || owner == self) continue;
    if (kill(pid_t(owner), 0) == 0 || errno == EPERM) continue;
    struct stat st;
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (unlinkat(dirfd(dir), entry->d_name, 0) == 0) removed++;
  }
  closedir(dir);
  return removed;
}

FILE *beginatomicwrite(atomicfile *file, const char *path, int permissions) {
  file->stream = nullptr;
  file->path[0] = 0;
  file->temppath[0] = 0;
  size_t length = strlen(path);
  if (length == 0 || length >= sizeof file->path) return nullptr;
  memcpy(file->path, path, length + 1);
  int n = snprintf(file->temppath, sizeof file->temppath, "%s%s%d", path, temporarymark, int(getpid()));
  if (n < 0 || size_t(n) >= sizeof file->temppath) {
    file->temppath[0] = 0;
    return nullptr;
  }
  // What saves of this file cut short by a crash left goes first.
  removestaletemporaries(path);
  // A leftover of an earlier process with the same id would block O_EXCL.
  unlink(file->temppath);
  int fd = open(file->temppath, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, permissions);
  if (fd < 0) {
    file->temppath[0] = 0;
    return nullptr;
  }
  file->stream = fdopen(fd, "wb");
  if (!file->stream) {
    close(fd);
    unlink(file->temppath);
    file->temppath[0] = 0;
    return nullptr;
  }
  return file->stream;
}

// Makes the rename itself survive a crash: 0 when the folder cannot be synced.
static int syncfolderof(const char *path) {
  char folder[sizeof atomicfile::path];
  folderof(path, folder, sizeof folder);
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = synchook(fd) == 0;
  close(fd);
  return ok;
}

int endatomicwrite(atomicfile *file) {
  if (!file->stream) return 0;
  int ok = fflush(file->stream) == 0 && !ferror(file->stream);
  if (ok && syncwrites && synchook(fileno(file->stream)) != 0) ok = 0;
  if (fclose(file->stream) != 0) ok = 0;
  file->stream = nullptr;
  if (ok && rename(file->temppath, file->path) != 0) ok = 0;
  if (!ok) {
    unlink(file->temppath);
  } else if (syncwrites && !syncfolderof(file->path)) {
    // The new file is in place but may not survive a crash: the save is not done.
    fprintf(stderr, "%s: the folder could not be synced after the save\n", file->path);
    ok = 0;
  }
  file->temppath[0] = 0;
  return ok;
}

void cancelatomicwrite(atomicfile *file) {
  if (file->stream) {
    fclose(file->stream);
    file->stream = nullptr;
  }
  if (file->temppath[0]) unlink(file->temppath);
  file->temppath[0] = 0;
}

int openinput(const char *path, FILE **stream) {
  *stream = nullptr;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  struct stat st = {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = error;
    return -1;
  }
  *stream = fdopen(fd, "rb");
  if (!*stream) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return 1;
}

// Renames without replacing: a name that exists meanwhile is never taken over.
static int renamenew(const char *from, const char *to) {
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without the flag: a second name, then the first one goes.
  if (link(from, to) != 0) return -1;
  return unlink(from);
}

int keepaside(const char *path, char *aside, size_t size) {
  for (int n = 1; n < 100; n++) {
    int length = n == 1 ? snprintf(aside, size, "%s.bad", path) : snprintf(aside, size, "%s.bad%d", path, n);
    if (length < 0 || size_t(length) >= size) break;
    if (renamenew(path, aside) == 0) return 1;
    if (errno != EEXIST) return 0;
  }
  if (size) aside[0] = 0;
  errno = EEXIST;
  return 0;
}

namespace {
struct filenoticerow {
  char file[64];
  char text[filenoticesize];
};
filenoticerow filenotices[maxfilenotices];
int filenoticecount = 0;

int findfilenotice(const char *file) {
  for (int i = 0; i < filenoticecount; i++)
    if (strcmp(filenotices[i].file, file) == 0) return i;
  return -1;
}
}  // namespace

void reportfile(const char *file, const char *format, ...) {
  char text[filenoticesize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  fprintf(stderr, "%s\n", text);
  int i = findfilenotice(file);
  if (i < 0) {
    // A full list gives up its oldest line.
    if (filenoticecount == maxfilenotices) {
      memmove(filenotices, filenotices + 1, sizeof filenotices[0] * (maxfilenotices - 1));
      filenoticecount--;
    }
    i = filenoticecount++;
    snprintf(filenotices[i].file, sizeof filenotices[i].file, "%s", file);
  }
  memcpy(filenotices[i].text, text, sizeof text);
}

void clearfilenotice(const char *file) {
  int i = findfilenotice(file);
  if (i < 0) return;
  memmove(filenotices + i, filenotices + i + 1, sizeof filenotices[0] * size_t(filenoticecount - 1 - i));
  filenoticecount--;
}

int numfilenotices() { return filenoticecount; }

const char *filenotice(int index) { return index >= 0 && index < filenoticecount ? filenotices[index].text : ""; }

int issafename(const char *name, int size) {
  if (!name || size <= 0) return 0;
  size_t length = strnlen(name, size_t(size));
  if (length == 0 || length == size_t(size)) return 0;
  if (strchr(name, '/') || strchr(name, '\\') || strstr(name, "..")) return 0;
  return 1;
}

// ---------------------------------------------------------------------------
// Folder listing

int canenterfolder(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) && access(path, X_OK) == 0;
}

int comparenames(const char *a, const char *b) {
  const unsigned char *x = reinterpret_cast<const unsigned char *>(a);
  const unsigned char *y = reinterpret_cast<const unsigned char *>(b);
  while (*x && *x == *y) {
    x++;
    y++;
  }
  return int(*x) - int(*y);
}

static int comparelistnames(const void *a, const void *b) {
  return comparenames(static_cast<const char *>(a), static_cast<const char *>(b));
}

// 1 folder, 0 regular file, -1 neither (or gone).
static int entrykind(const char *folder, const struct dirent *entry) {
  if (entry->d_type == DT_DIR) return 1;
  if (entry->d_type == DT_REG) return 0;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return -1;
  char path[4096];
  int n = snprintf(path, sizeof path, "%s/%s", folder, entry->d_name);
  if (n < 0 || size_t(n) >= sizeof path) return -1;
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return 1;
  if (S_ISREG(st.st_mode)) return 0;
  return -1;
}

// The pattern is a relative path whose last component may hold wildcards, such as
// "data/texture/*.png" or "*.qvl".
int listdirectory(const char *pattern, int list, int folders) {
  if (list != 0) return 0;
  namelist &names = namelists[list];
  names.count = 0;
  names.names[0][0] = 0;

  char folder[4096];
  const char *match = pattern;
  const char *slash = strrchr(pattern, '/');
  if (!slash) {
    strcpy(folder, ".");
  } else {
    size_t n = size_t(slash - pattern);
    if (n >= sizeof folder) return 0;
    if (n == 0) n = 1;  // "/name" lists the root
    memcpy(folder, pattern, n);
    folder[n] = 0;
    match = slash + 1;
  }

  DIR *dir = opendir(folder);
  if (!dir) return 0;
  struct dirent *entry;
  while (names.count < maxlistnames && (entry = readdir(dir)) != nullptr) {
    if (fnmatch(match, entry->d_name, 0) != 0) continue;
    int kind = entrykind(folder, entry);
    if (folders ? kind != 1 || entry->d_name[0] == '.' : kind != 0) continue;
    size_t length = strlen(entry->d_name);
    if (length >= size_t(listnamesize)) {
      fprintf(stderr, "name too long for the list, skipped: %s/%s\n", folder, entry->d_name);
      continue;
    }
    memcpy(names.names[names.count], entry->d_name, length + 1);
    names.count++;
  }
  if (names.count < maxlistnames) names.names[names.count][0] = 0;
  closedir(dir);
  qsort(names.names, size_t(names.count), sizeof names.names[0], comparelistnames);
  return names.count;
}

int stripextensions(int list) {
  if (list != 0) return 0;
  namelist &names = namelists[list];
  for (int i = 0; i < names.count; i++) {
    size_t length = strnlen(names.names[i], listnamesize);
    char *dot = static_cast<char *>(memchr(names.names[i], '.', length));
    if (dot) *dot = 0;
  }
  return names.count;
}

}  // namespace qv
