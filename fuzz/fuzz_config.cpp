// config.txt from any bytes: the reader must not crash, every checked setting must end
// in its range, the texts must stay terminated, and what the writer makes of the result
// must read back as the same settings. A file that is not settings must be kept aside
// whole, and the new config.txt the game starts is not that file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <unistd.h>

#include "frame/frame.h"
#include "fuzz/fuzzsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

std::string configpath;
std::string folder;

int removeentry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// The temporary folder goes when the fuzzer ends.
void removefolder() {
  if (!folder.empty()) nftw(folder.c_str(), removeentry, 16, FTW_DEPTH | FTW_PHYS);
}

bool fuzzexists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

void check(bool ok, const char *what) {
  if (!ok) {
    fprintf(fuzzsupport::findings(), "broken setting: %s\n", what);
    abort();
  }
}

void checksettings() {
  check(voicekey >= 0 && voicekey < numscancodes, "voicekey");
  check(screenwidth > 0 && screenheight > 0, "screen size");
  check(port >= 1 && port <= 65535, "port");
  check(maxnumofplayers >= 2 && maxnumofplayers <= 32, "maxnumofplayers");
  check(roundtime >= 1 && roundtime <= 30, "roundtime");
  check(memchr(playername, 0, sizeof playername) != nullptr, "name");
  check(memchr(servername, 0, sizeof servername) != nullptr, "servername");
  check(memchr(serverpassword, 0, sizeof serverpassword) != nullptr, "serverpassword");
  check(playername[0] && servername[0], "empty text");
  check(parselength >= 0 && parselength < parsebuffersize, "parse length");
}

struct snapshot {
  int ints[25];
  char name[playernamesize], server[servernamesize], password[serverpasswordsize];
  void take() {
    int *all[] = {&screenwidth, &screenheight, &colordepth, &depthbits, &stencilbits,
                  &fullscreen, &joystick, &sound, &soundvolume, &musicvolume,
                  &port, &servermaxbytespersecond, &gametype, &invertmouse,
                  &maxnumofplayers, &roundtime, &setcpuaffinity, &voicechat,
                  &voiceholdtotalk, &voicekey, &voicemb, &voicemin, &voiceboost, &help,
                  &occlusion};
    for (int i = 0; i < 25; i++) ints[i] = *all[i];
    memcpy(name, playername, sizeof name);
    memcpy(server, servername, sizeof server);
    memcpy(password, serverpassword, sizeof password);
  }
  bool same(const snapshot &o) const {
    return memcmp(ints, o.ints, sizeof ints) == 0 && strcmp(name, o.name) == 0 &&
           strcmp(server, o.server) == 0 && strcmp(password, o.password) == 0;
  }
};

}  // namespace

// config.txt is read and written in a temporary folder, without waiting on the disk
// for every input: the save folder and the syncs are not what is fuzzed here.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quietlogs();
  char made[] = "/tmp/qvfuzz-config-XXXXXX";
  if (!mkdtemp(made)) abort();
  folder = made;
  atexit(removefolder);
  setconfigfolder(made);
  syncwrites = 0;
  configpath = folder + "/config.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *f = fopen(configpath.c_str(), "wb");
  if (!f) abort();
  if (size && fwrite(data, 1, size, f) != size) abort();
  fclose(f);

  configfile(0);
  const std::string aside = qvtest::readfile(configpath + ".bad");
  // The game then starts a new config.txt at once (with the password it made), never the
  // old bytes again.
  const std::string input(reinterpret_cast<const char *>(data), size);
  if (!aside.empty() || fuzzexists(configpath + ".bad"))
    check(aside == input && (!fuzzexists(configpath) || qvtest::readfile(configpath) != input),
          "a file kept aside is not the file as it was");
  // A file that is not settings is kept aside; the next input must not find it taken.
  remove((configpath + ".bad").c_str());
  checksettings();
  snapshot read;
  read.take();

  // The line reader over the same bytes, as the newspaper uses it.
  char line[124];
  while (parseposition < parselength) {
    int before = parseposition;
    parseline(line, sizeof line);
    check(parseposition > before, "parseline did not move");
    check(memchr(line, 0, sizeof line) != nullptr, "line not terminated");
  }

  configfile(1);
  configfile(0);
  checksettings();
  snapshot again;
  again.take();
  check(read.same(again), "written settings read back differently");
  return 0;
}
