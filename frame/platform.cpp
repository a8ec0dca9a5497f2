// The Linux layer: save folder, monotonic clock, processor test, affinity and the
// kernel's random source.
#include "frame/platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qv {

char savefolder[pathsize];
char startfolder[pathsize];
int hassse41;

static const clocksource *installedclock = nullptr;

// ---------------------------------------------------------------------------
// Save folder

static int isfolder(const char *path) {
  struct stat st;
  return path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static int copypath(char *dest, const char *a, const char *b) {
  int n = snprintf(dest, pathsize, "%s%s", a, b);
  return n >= 0 && n < pathsize;
}

// $HOME, or the password database's home folder when it is unset.
static int homefolder(char *dest) {
  const char *home = getenv("HOME");
  if (!home || !home[0]) {
    struct passwd *pw = getpwuid(getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !home[0]) return 0;
  return copypath(dest, home, "");
}

// The documents folder: XDG_DOCUMENTS_DIR from the environment when it names an absolute
// path, else XDG_DOCUMENTS_DIR="$HOME/..." (or an absolute path) from the user-dirs file.
static int xdgdocuments(char *dest, const char *home) {
  const char *given = getenv("XDG_DOCUMENTS_DIR");
  if (given && given[0] == '/' && copypath(dest, given, "") && isfolder(dest)) return 1;
  char file[pathsize];
  const char *confighome = getenv("XDG_CONFIG_HOME");
  if (confighome && confighome[0] == '/') {
    if (!copypath(file, confighome, "/user-dirs.dirs")) return 0;
  } else if (!copypath(file, home, "/.config/user-dirs.dirs")) {
    return 0;
  }
  FILE *f = fopen(file, "rb");
  if (!f) return 0;
  char line[1024];
  int found = 0;
  static const char key[] = "XDG_DOCUMENTS_DIR=";
  while (!found && fgets(line, sizeof line, f)) {
    char *p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (strncmp(p, key, sizeof key - 1) != 0) continue;
    p += sizeof key - 1;
    if (*p != '"') continue;
    p++;
    char *end = strchr(p, '"');
    if (!end) continue;
    *end = 0;
    if (strncmp(p, "$HOME", 5) == 0 && (p[5] == '/' || p[5] == 0)) {
      found = copypath(dest, home, p + 5);
    } else if (p[0] == '/') {
      found = copypath(dest, p, "");
    }
  }
  fclose(f);
  return found;
}

static int findsavefolder() {
  char home[pathsize], documents[pathsize];
  if (!homefolder(home)) return 0;
  if (xdgdocuments(documents, home) && isfolder(documents)) {
  } else if (copypath(documents, home, "/Documents") && isfolder(documents)) {
  } else if (!copypath(documents, home, "") || !isfolder(documents)) {
    return 0;
  }
  char folder[pathsize];
  if (!copypath(folder, documents, "/Quorvane")) return 0;
  if (mkdir(folder, 0700) == 0) {
    chmod(folder, 0700);  // the umask may have taken bits we want to keep
  } else if (errno != EEXIST) {
    return 0;
  }
  if (!isfolder(folder)) return 0;
  memcpy(savefolder, folder, sizeof savefolder);
  return 1;
}

int setupsavefolder() {
  if (!getcwd(startfolder, sizeof startfolder)) startfolder[0] = 0;
  // The folder's files are reached by their whole paths (the working folder is never
  // changed): it must let this process reach its entries.
  if (findsavefolder() && faccessat(AT_FDCWD, savefolder, X_OK, AT_EACCESS) == 0) return 1;
  fprintf(stderr, "no save folder; config.txt stays in the start folder\n");
  memcpy(savefolder, startfolder, sizeof savefolder);
  return 0;
}

// ---------------------------------------------------------------------------
// Clock

void setclocksource(const clocksource *source) { installedclock = source; }

uint64_t getnanoseconds() {
  if (installedclock && installedclock->nanoseconds) return installedclock->nanoseconds();
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

int64_t nowms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t getticks() { return uint32_t(getnanoseconds() / 1000000u); }

void sleepms(int ms) {
  if (installedclock && installedclock->sleepms) {
    installedclock->sleepms(ms);
    return;
  }
  if (ms <= 0) return;
  struct timespec wait = {ms / 1000, long(ms % 1000) * 1000000L}, left;
  while (nanosleep(&wait, &left) != 0 && errno == EINTR) wait = left;
}

// ---------------------------------------------------------------------------
// Processor

int detectsse41() {
  hassse41 = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax, ebx, ecx, edx;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) hassse41 = (ecx >> 19) & 1;
#endif
  return hassse41;
}

// Pins the process to processor 0 when it may run there.
int setaffinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  if (!CPU_ISSET(0, &set)) return 0;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  sched_setaffinity(0, sizeof set, &set);
  return sched_getaffinity(0, sizeof set, &set) == 0;
}

// ---------------------------------------------------------------------------
// Random bytes

int securerandom(void *buffer, size_t size) {
  unsigned char *p = static_cast<unsigned char *>(buffer);
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(p + done, size - done, 0);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  if (done == size) return 1;
  // A kernel without getrandom still has the device.
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  while (done < size) {
    ssize_t n = read(fd, p + done, size - done);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(fd);
  return done == size;
}

// Pages and files go to the desktop's opener, started without a shell.
int launchxdgopen(const char *url) {
  if (!url) return 0;
  pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    // A grandchild runs the opener so that nobody has to wait for it.
    pid_t opener = fork();
    if (opener == 0) {
      char *const args[] = {const_cast<char *>("xdg-open"), const_cast<char *>(url), nullptr};
      execvp("xdg-open", args);
      _exit(127);
    }
    _exit(opener < 0 ? 1 : 0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int (*openurllauncher)(const char *url) = launchxdgopen;

void openurl(const char *url) {
  if (openurllauncher) openurllauncher(url);
}

}  // namespace qv
