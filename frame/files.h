// Binary file access (little-endian fields, one field at a time), atomic file
// replacement, and folder listing.
#pragma once
#include <cstddef>
#include <cstdio>

namespace qv {

extern int bigendian;
using filehook = size_t (*)(void *buffer, size_t size, size_t count, FILE *stream);
using filewritehook = size_t (*)(const void *buffer, size_t size, size_t count, FILE *stream);
extern filehook readhook;        // returns the number of whole elements read
extern filewritehook writehook;  // returns the number of whole elements written
void setendianness();
size_t freadswapped(void *buffer, size_t size, size_t count, FILE *stream);
size_t fwriteswapped(const void *buffer, size_t size, size_t count, FILE *stream);

// Typed helpers over the hooks: 1 when the whole field was read or written.
int readint32(FILE *f, int *value);
int readfloat(FILE *f, float *value);
int readint16(FILE *f, short *value);
int readbytes(FILE *f, void *data, int count);
int writeint32(FILE *f, int value);
int writefloat(FILE *f, float value);
int writeint16(FILE *f, short value);
int writebytes(FILE *f, const void *data, int count);

// Writing a file safely: data goes to a temporary file in the same folder, which
// replaces the old file only when everything was written. The temporary file is
// "<path>.quorvane-save-<pid>", a name no other program makes.
constexpr const char *temporarymark = ".quorvane-save-";
struct atomicfile {
  FILE *stream;
  char path[512];
  char temppath[540];
};
// Starting a write first removes what earlier saves of the same file left when their
// process was killed mid-save ("<path>.quorvane-save-<pid>" of a process no longer
// running, the id written as a save writes it: no leading zero, no larger than the largest
// process id); no other file of the folder is touched.
FILE *beginatomicwrite(atomicfile *file, const char *path, int permissions);
// 1 when the new file is in place and, with syncwrites on, the file and the folder's
// entry for it are on the disk; a failed sync of either is a failed write.
int endatomicwrite(atomicfile *file);
void cancelatomicwrite(atomicfile *file);
// The stale temporary files of the file at path removed; returns how many.
int removestaletemporaries(const char *path);
// 1 (always in the game): endatomicwrite syncs the file and its folder. Only the config
// fuzz target turns it off, so it does not wait on the disk for every input.
extern int syncwrites;
// The sync routine of the file and the folder (fsync; a test puts a failing one in).
extern int (*synchook)(int fd);

// Opening a file the program reads and depends on: 1 with the stream; 0 when there is
// no such file; -1 when there is one that cannot be read (no permission, not a plain
// file: errno says why). A read error later shows in ferror(stream).
int openinput(const char *path, FILE **stream);
// Keeping a file the program does not understand: it is renamed "<path>.bad", or
// "<path>.bad2" up to "<path>.bad99" when that name is taken; nothing is ever replaced.
// 1 with the new name in aside, 0 when it could not be moved (errno says why).
int keepaside(const char *path, char *aside, size_t size);

// Lines about files the program could not read or did not understand, at most one per
// file (by its name): the main menu and the host screen show them. reportfile logs the
// line and keeps it as the file's notice; clearfilenotice drops it.
constexpr int maxfilenotices = 8;
constexpr int filenoticesize = 160;
void reportfile(const char *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
void clearfilenotice(const char *file);
int numfilenotices();
const char *filenotice(int index);  // "" outside the list

// A name from a file or a packet that becomes part of a path: 0 when it holds
// "/", "\\" or "..", is empty or is not terminated within size bytes.
int issafename(const char *name, int size);

// 1 for a folder this process may enter (look up names in). Files below the start folder
// are named by their paths: no routine changes the working folder.
int canenterfolder(const char *path);

// Folder listing into the shared name list.
constexpr int maxlistnames = 1024;
constexpr int listnamesize = 64;
struct namelist {
  int count;
  char names[maxlistnames][listnamesize];
};
extern namelist namelists[1];
int listdirectory(const char *pattern, int list, int folders);
int comparenames(const char *a, const char *b);
int stripextensions(int list);

}  // namespace qv
