// The fuzz targets' seed corpus: valid files written by the game's own writers (the data
// tool's block, model, building and city files and pictures, a small city of its own,
// config.txt as the settings writer makes it, and datagram bodies from the event and
// stream writers), into fuzz/corpus/<target>/.
//
//   qvcorpus <repository's fuzz/corpus folder>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "frame/config.h"
#include "frame/files.h"
#include "net/accounts.h"
#include "tools/blockdata.h"
#include "tools/citydata.h"
#include "tools/modeldata.h"
#include "tools/netcorpus.h"
#include "tools/pictures.h"
#include "tools/voicecorpus.h"
#include "world/buildingfile.h"
#include "world/citydesc.h"

namespace fs = std::filesystem;

namespace {

bool copyinto(const fs::path &from, const fs::path &folder, const char *name) {
  std::error_code error;
  fs::create_directories(folder, error);
  fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing, error);
  if (error) fprintf(stderr, "qvcorpus: %s: %s\n", from.c_str(), error.message().c_str());
  return !error;
}

// The whole file; false when it cannot be opened.
bool readfilebytes(const fs::path &path, std::string *bytes) {
  FILE *in = fopen(path.c_str(), "rb");
  if (!in) return false;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) bytes->append(chunk, n);
  fclose(in);
  return true;
}

// The file made (or emptied) to hold the bytes; false when any of it fails.
bool writefilebytes(const fs::path &path, const std::string &bytes) {
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return fclose(out) == 0 && ok;
}

// A copy of a building file with one of its 16 area records (six int32 each, the last 384
// bytes) replaced: areas far outside the grid for the reader to refuse.
bool writeareacopy(const fs::path &from, const fs::path &to, int area, const int32_t (&values)[6]) {
  std::string bytes;
  if (!readfilebytes(from, &bytes)) return false;
  const size_t at = bytes.size() - 16 * 24 + size_t(area) * 24;
  if (bytes.size() < 16 * 24 || area < 0 || area >= 16) return false;
  for (int k = 0; k < 6; k++)
    for (int b = 0; b < 4; b++) bytes[at + size_t(4 * k + b)] = char(uint32_t(values[k]) >> (8 * b) & 0xffu);
  return writefilebytes(to, bytes);
}

// A city of three nodes, two streets, a strip of map tiles and two buildings.
bool writesmallcity(const fs::path &path) {
  qv::clearcity();
  int a = qv::addstreetnode(100, 0, 100), b = qv::addstreetnode(160, 0, 100), c = qv::addstreetnode(100, 0, 180);
  if (qv::addstreet(a, b) < 0 || qv::addstreet(a, c) < 0) return false;
  for (int x = 110; x < 150; x++) qv::citymap[110 * qv::citymapsize + x] = 0x10;
  qv::citymap[120 * qv::citymapsize + 120] = 0x62;
  if (qv::addcitybuilding("aoffice1", 110, 6, 112, 0) < 0 || qv::addcitybuilding("factory", 120, 6, 150, 3) < 0)
    return false;
  return qv::writecityfile(path.c_str()) == 1;
}

// Cities at the coordinate limits: nodes on the city map's first and last cells joined by
// the widest streets, with buildings reaching past the world's edges (all taken), and nodes
// just past the map and at the ends of int32 (refused).
bool writelimitcities(const fs::path &folder) {
  const int last = qv::citymapsize - 1, least = -2147483647 - 1, most = 2147483647;
  static const struct {
    const char *name;
    int nodes[4][2];  // x, z; the first two, and the last two when given, joined by a street
    int count;
  } cities[] = {
      {"nodes-at-the-map-edges.qvc", {{0, 0}, {last, 0}, {0, last}, {last, last}}, 4},
      {"node-past-the-map.qvc", {{5, 5}, {last + 1, 5}}, 2},
      {"node-at-int-min.qvc", {{least, 100}, {100, 100}}, 2},
      {"node-at-int-max.qvc", {{100, 100}, {100, most}}, 2},
  };
  for (const auto &c : cities) {
    qv::clearcity();
    int n[4];
    for (int k = 0; k < c.count; k++) n[k] = qv::addstreetnode(c.nodes[k][0], 0, c.nodes[k][1]);
    const int pairs[4][2] = {{0, 1}, {2, 3}, {0, 2}, {1, 3}};
    for (int p = 0; p < (c.count == 4 ? 4 : 1); p++) {
      int s = qv::addstreet(n[pairs[p][0]], n[pairs[p][1]]);
      if (s < 0) return false;
      qv::streets[s].widthleft = qv::maxstreetwidth;
      qv::streets[s].widthright = qv::maxstreetwidth;
    }
    for (int x = 0; x < qv::citymapsize; x += last) qv::citymap[last * qv::citymapsize + x] = 0x10;
    if (c.count == 4 && (qv::addcitybuilding("aoffice1", -qv::maxbuildingsize, 6, 0, 0) < 0 ||
                         qv::addcitybuilding("factory", last, 6, last, 3) < 0 ||
                         qv::addcitybuilding("base1", 64 * 64, 6, 64 * 64, 1) < 0 ||
                         qv::addcitybuilding("abank", least, 6, most, 2) < 0))
      return false;
    if (qv::writecityfile((folder / c.name).c_str()) != 1) return false;
  }
  return true;
}

// config.txt samples: as the writer makes it from the defaults and from changed settings.
bool writeconfigs(const fs::path &folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  char scratch[] = "/tmp/qvcorpusXXXXXX";
  if (!mkdtemp(scratch)) return false;
  qv::setconfigfolder(scratch);
  const fs::path written = fs::path(scratch) / "config.txt";
  bool ok = true;
  for (int sample = 0; sample < 2 && ok; sample++) {
    qv::configdefaults();
    // Samples carry no real administrator password.
    snprintf(qv::serverpassword, qv::serverpasswordsize, "%s", "samplepassword");
    if (sample == 1) {
      qv::screenwidth = 1920;
      qv::screenheight = 1080;
      qv::fullscreen = 1;
      qv::port = 30000;
      qv::maxnumofplayers = 32;
      qv::voicechat = 1;
      snprintf(qv::playername, qv::playernamesize, "%s", "Agent Orange 7");
      snprintf(qv::servername, qv::servernamesize, "%s", "Downtown night shift");
    }
    qv::configfile(1);
    ok = copyinto(written, folder, sample == 0 ? "defaults.txt" : "changed.txt");
  }
  qv::setconfigfolder(nullptr);
  fs::remove_all(scratch, error);
  // And one as a player edits it by hand: plain line ends, a line the game does not know,
  // values out of range and the settings out of order.
  static const char edited[] =
      "# my settings\nfullscreen=1\nroundtime=99\nname=Somebody Else\nport=0\n"
      "unknown=5\nscreenwidth=800\nscreenheight=600\nvoicekey=-4\n";
  return ok && writefilebytes(folder / "edited.txt", std::string(edited, sizeof edited - 1));
}

// A file of the version before the played flags from one of the current version: each
// record without its last field (the flags).
bool writeoldaccountfile(const fs::path &from, const fs::path &to) {
  std::string bytes;
  if (!readfilebytes(from, &bytes) || bytes.size() < size_t(qv::accountheadersize)) return false;
  std::string old = bytes.substr(0, size_t(qv::accountheadersize));
  old[0] = char(qv::oldaccountfileversion);
  for (size_t at = size_t(qv::accountheadersize); at + size_t(qv::accountrecordsize) <= bytes.size();
       at += size_t(qv::accountrecordsize))
    old += bytes.substr(at, size_t(qv::oldaccountrecordsize));
  return writefilebytes(to, old);
}

// "server.qvk" as the host writes it: an empty table and one with three accounts (one
// never played), and the three in the file of the version before.
bool writeaccountfiles(const fs::path &folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  bool ok = true;
  for (int sample = 0; sample < 2 && ok; sample++) {
    qv::serverid = 0x5eed0000u + uint32_t(sample);
    qv::numofaccounts = 0;
    if (sample == 1) {
      const char *names[3] = {"Agent Orange", "Bob(1)", "Downtown Dealer"};
      for (int i = 0; i < 3; i++) {
        qv::account &a = qv::accounts[qv::numofaccounts++];
        a = {};
        snprintf(a.name, sizeof a.name, "%s", names[i]);
        a.identity = 1000 + i;
        for (int b = 0; b < 8; b++) a.identity64[b] = uint8_t(i * 8 + b);
        a.loginid = i == 1 ? 0x1234567 : 0;
        a.loginkey = i == 1 ? 0x7654321 : 0;
        a.money = 1000 + 25000 * i;
        a.timeplayed = 600 * i;
        a.eyecolour = i % 3;
        a.skin = 2 * i;
        a.hair = i;
        a.played = i > 0;
      }
    }
    FILE *f = fopen((folder / (sample == 0 ? "empty.qvk" : "three.qvk")).c_str(), "wb");
    ok = f && qv::writeaccounts(f);
    if (f && fclose(f) != 0) ok = false;
  }
  qv::numofaccounts = 0;
  return ok && writeoldaccountfile(folder / "three.qvk", folder / "three-version4.qvk");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: qvcorpus <fuzz/corpus folder>\n");
    return 2;
  }
  const fs::path corpus = fs::absolute(argv[1]);
  char data[] = "/tmp/qvcorpusdataXXXXXX";
  if (!mkdtemp(data)) return 1;
  const fs::path start = data;
  bool ok = qv::writepictures(data) && qv::writeblockfiles(data) && qv::writemodelfiles(data) &&
            qv::writecitydata(data);
  static const struct {
    const char *target, *from, *name;
  } files[] = {
      {"fuzz_qvl", "data/block/astairwellfloor.qvl", "astairwellfloor.qvl"},
      {"fuzz_qvl", "data/block/garagedoor.qvl", "garagedoor.qvl"},
      {"fuzz_qvl", "data/block/parkingramp.qvl", "parkingramp.qvl"},
      {"fuzz_qvl", "data/block/awning.qvl", "awning.qvl"},
      {"fuzz_qvl", "data/block/astairwell.qvl", "astairwell.qvl"},
      {"fuzz_building", "data/building/conveniencestore1.qvb", "conveniencestore1.qvb"},
      {"fuzz_building", "data/building/burgertown.qvb", "burgertown.qvb"},
      {"fuzz_building", "data/building/house5.qvb", "house5.qvb"},
      {"fuzz_building", "data/building/dealership2.qvb", "dealership2.qvb"},
      {"fuzz_city", "data/city.qvc", "democity.qvc"},
      {"fuzz_mmo", "data/model/desktest.mmo", "desktest.mmo"},
      {"fuzz_mmo", "data/model/lamptest.mmo", "lamptest.mmo"},
      {"fuzz_png", "texture/mouse01.png", "mouse01.png"},
      {"fuzz_png", "texture/mic.png", "mic.png"},
      {"fuzz_png", "data/texture/billboard01.png", "billboard01.png"},
  };
  for (const auto &f : files)
    if (ok) ok = copyinto(start / f.from, corpus / f.target, f.name);
  static const struct {
    const char *name;
    int area;
    int32_t values[6];  // x, floor, z, dx, dfloor, dz
  } areacopies[] = {
      {"area-huge.qvb", 0, {2147483647, 0, 2147483647, 2147483647, 2147483647, 2147483647}},
      {"area-negative.qvb", 0, {-2147483647 - 1, -1, -5, -2147483647 - 1, -64, -1}},
      {"area-extent-overflows.qvb", 0, {20, 0, 15, 2147483647, 1, 2147483647}},
      {"area-past-the-grid.qvb", 3, {60, 63, 60, 10, 10, 10}},
  };
  for (const auto &copy : areacopies)
    if (ok)
      ok = writeareacopy(start / "data/building/burgertown.qvb", corpus / "fuzz_building" / copy.name, copy.area,
                         copy.values);
  if (ok) {
    std::error_code error;
    fs::create_directories(corpus / "fuzz_city", error);
    ok = writesmallcity(corpus / "fuzz_city" / "smallcity.qvc") && writelimitcities(corpus / "fuzz_city");
  }
  if (ok) ok = writeconfigs(corpus / "fuzz_config");
  if (ok) ok = writeaccountfiles(corpus / "fuzz_accounts");
  if (ok) {
    std::error_code error;
    fs::create_directories(corpus / "fuzz_packet", error);
    ok = qv::writenetcorpus((corpus / "fuzz_packet").c_str());
  }
  if (ok) {
    std::error_code error;
    fs::create_directories(corpus / "fuzz_voice", error);
    ok = qv::writevoicecorpus((corpus / "fuzz_voice").c_str());
  }
  for (const char *target : {"fuzz_hostdatagram", "fuzz_clientstate"}) {
    std::error_code error;
    fs::create_directories(corpus / target, error);
    if (ok && target[5] == 'h') ok = qv::writehostcorpus((corpus / target).c_str());
    if (ok && target[5] == 'c') ok = qv::writeclientcorpus((corpus / target).c_str());
  }
  std::error_code error;
  fs::remove_all(start, error);
  if (!ok) fprintf(stderr, "qvcorpus: the corpus could not be written\n");
  return ok ? 0 : 1;
}
