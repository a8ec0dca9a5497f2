// config.txt: the settings table, its reader and writer, and the text reader over the
// parse buffer that the newspaper's readme.txt shares.
#include "frame/config.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/files.h"
#include "frame/platform.h"
#include "frame/inputstate.h"

namespace qv {

char parsebuffer[parsebuffersize];
int parselength;
int parseposition;

int screenwidth = defaultscreenwidth, screenheight = defaultscreenheight, colordepth = 32, depthbits = 24, stencilbits = 8;
int fullscreen = 0, joystick = 1;
int sound = 1, soundvolume = 80, musicvolume = 80, port = 27584, servermaxbytespersecond = 100000;
char playername[playernamesize];
char servername[servernamesize];
char serverpassword[serverpasswordsize];
int gametype = 3, invertmouse = 0, maxnumofplayers = 16, roundtime = 7, setcpuaffinity = 0;
int voicechat = 0, voiceholdtotalk = 1, voicekey = 25, voicemb = 0, voicemin = 2048;
int voiceboost = 100, help = 1, occlusion = 1;
char masterhost[masterhostsize];
int masterwebport = 27590;
char masterfallback[masterfallbacksize];

// The file in the making while config.txt is written.
static FILE *configstream;

// A read position in a text: the parse buffer's, or the one config.txt is merged with
// when it is written (which may happen on the termination watch thread, so it never uses
// the parse buffer).
struct textcursor {
  const char *text;
  int length;
  int position;
};

static textcursor parsecursor() { return textcursor{parsebuffer, parselength, parseposition}; }

static int atlineend(const textcursor &c, int position) {
  return position >= c.length || c.text[position] == '\r' || c.text[position] == '\n';
}

static int cursormatch(const textcursor &c, const char *text) {
  size_t length = strlen(text);
  if (c.position < 0 || size_t(c.position) + length > size_t(c.length)) return 0;
  return memcmp(c.text + c.position, text, length) == 0;
}

// A key counts only where a line starts, so "name=" is never read out of
// "servername=" or out of a value.
static int cursorskiptokey(textcursor &c, const char *key) {
  if (c.position < 0) c.position = 0;
  for (; c.position < c.length; c.position++) {
    int linestart = c.position == 0 || c.text[c.position - 1] == '\n' || c.text[c.position - 1] == '\r';
    if (linestart && cursormatch(c, key)) {
      c.position += int(strlen(key));
      return 1;
    }
  }
  return 0;
}

// The number on the rest of the line: skips what cannot start one, takes the run of
// digits and minus signs, and reads it as far as it makes a number ("12-3" is 12). 0
// when the line holds none.
static int cursorparseint(textcursor &c, int *value) {
  if (c.position < 0) c.position = 0;
  while (!atlineend(c, c.position) && c.text[c.position] != '-' &&
         (c.text[c.position] < '0' || c.text[c.position] > '9')) {
    c.position++;
  }
  char digits[256];
  int n = 0;
  while (!atlineend(c, c.position) && n < int(sizeof digits) - 1 &&
         (c.text[c.position] == '-' || (c.text[c.position] >= '0' && c.text[c.position] <= '9'))) {
    digits[n++] = c.text[c.position++];
  }
  digits[n] = 0;

  int i = 0, negative = 0;
  if (digits[0] == '-') {
    negative = 1;
    i = 1;
  }
  if (digits[i] < '0' || digits[i] > '9') return 0;
  long long number = 0;
  for (; digits[i] >= '0' && digits[i] <= '9'; i++) {
    if (number <= INT_MAX) number = number * 10 + (digits[i] - '0');
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  if (number < INT_MIN) number = INT_MIN;
  *value = int(number);
  return 1;
}

static void cursorparsestring(textcursor &c, char *dest, int size) {
  if (size <= 0) return;
  if (c.position < 0) c.position = 0;
  int n = 0;
  while (n < size - 1 && !atlineend(c, c.position)) dest[n++] = c.text[c.position++];
  dest[n] = 0;
}

// One line of config.txt. Integer settings carry their default and the range a value
// from the file must fall in (low > high: any value goes).
struct configentry {
  const char *key;
  int *value;
  char *text;
  int size;
  int defaultvalue;
  int low, high;
};

static const configentry configtable[numconfigkeys] = {
    {"screenwidth=", &screenwidth, nullptr, 0, defaultscreenwidth, minscreenwidth, INT_MAX},
    {"screenheight=", &screenheight, nullptr, 0, defaultscreenheight, minscreenheight, INT_MAX},
    {"colordepth=", &colordepth, nullptr, 0, defaultcolordepth, 16, 32},
    {"depthbits=", &depthbits, nullptr, 0, defaultdepthbits, 16, 32},
    {"stencilbits=", &stencilbits, nullptr, 0, defaultstencilbits, 0, 8},
    {"fullscreen=", &fullscreen, nullptr, 0, 0, 1, 0},
    {"joystick=", &joystick, nullptr, 0, 1, 1, 0},
    {"sound=", &sound, nullptr, 0, 1, 1, 0},
    {"soundvolume=", &soundvolume, nullptr, 0, 80, 1, 0},
    {"musicvolume=", &musicvolume, nullptr, 0, 80, 1, 0},
    {"port=", &port, nullptr, 0, 27584, 1, 65535},
    {"servermaxbytespersecond=", &servermaxbytespersecond, nullptr, 0, 100000, 1, 0},
    {"name=", nullptr, playername, playernamesize, 0, 1, 0},
    {"servername=", nullptr, servername, servernamesize, 0, 1, 0},
    {"serverpassword=", nullptr, serverpassword, serverpasswordsize, 0, 1, 0},
    {"gametype=", &gametype, nullptr, 0, 3, 1, 0},
    {"invertmouse=", &invertmouse, nullptr, 0, 0, 1, 0},
    {"maxnumofplayers=", &maxnumofplayers, nullptr, 0, 16, 2, 32},
    {"roundtime=", &roundtime, nullptr, 0, 7, 1, 30},
    {"setcpuaffinity=", &setcpuaffinity, nullptr, 0, 0, 1, 0},
    {"voicechat=", &voicechat, nullptr, 0, 0, 1, 0},
    {"voiceholdtotalk=", &voiceholdtotalk, nullptr, 0, 1, 1, 0},
    {"voicekey=", &voicekey, nullptr, 0, 25, 0, numscancodes - 1},
    {"voicemb=", &voicemb, nullptr, 0, 0, 1, 0},
    {"voicemin=", &voicemin, nullptr, 0, 2048, 1, 0},
    {"voiceboost=", &voiceboost, nullptr, 0, 100, 1, 0},
    {"help=", &help, nullptr, 0, 1, 1, 0},
    {"occlusion=", &occlusion, nullptr, 0, 1, 1, 0},
    {"masterhost=", nullptr, masterhost, masterhostsize, 0, 1, 0},
    {"masterwebport=", &masterwebport, nullptr, 0, 27590, 1, 65535},
    {"masterfallback=", nullptr, masterfallback, masterfallbacksize, 0, 1, 0},
};

// The host's administrator password: 16 letters and digits from the kernel.
static void makepassword(char *text, int size) {
  static const char symbols[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const int length = 16;
  int made = 0;
  while (made < length && made < size - 1) {
    unsigned char bytes[32];
    if (!securerandom(bytes, sizeof bytes)) break;
    for (unsigned char b : bytes) {
      // 248 = 4 x 62: drop the bytes above it so every symbol is equally likely.
      if (b < 248 && made < length && made < size - 1) text[made++] = symbols[b % 62];
    }
  }
  text[made] = 0;
  if (made < length) {
    fprintf(stderr, "no random source for the server password\n");
    // Nothing guessable instead: the password stays empty, which the admin command
    // must refuse.
    text[0] = 0;
  }
}

void configdefaults() {
  for (const configentry &e : configtable) {
    if (e.value) *e.value = e.defaultvalue;
  }
  unsigned short number = 0;
  if (!securerandom(&number, sizeof number)) number = uint16_t(getnanoseconds());
  snprintf(playername, sizeof playername, "Agent %d", number & 511);
  snprintf(servername, sizeof servername, "%s", "Quorvane Server");
  makepassword(serverpassword, sizeof serverpassword);
  snprintf(masterhost, sizeof masterhost, "%s", "127.0.0.1");
  snprintf(masterfallback, sizeof masterfallback, "%s", "127.0.0.1");
}

// Puts every value the game cannot live with back to its default.
static void checkranges() {
  for (const configentry &e : configtable) {
    if (!e.value || e.low > e.high) continue;
    if (*e.value < e.low || *e.value > e.high) {
      fprintf(stderr, "config.txt: %s%d is out of range, using %d\n", e.key, *e.value,
              e.defaultvalue);
      *e.value = e.defaultvalue;
    }
  }
}

// A setting as config.txt holds it: its value as text.
constexpr int settingtextsize = 72;

// A setting's value as config.txt holds it: a number in decimal, or the first line of a
// text.
static void settingtext(const configentry &e, char *out) {
  if (e.value) {
    snprintf(out, settingtextsize, "%d", *e.value);
    return;
  }
  size_t length = strnlen(e.text, size_t(e.size));
  if (length > settingtextsize - 1) length = settingtextsize - 1;
  for (size_t i = 0; i < length; i++) {
    if (e.text[i] == '\r' || e.text[i] == '\n') {
      length = i;
      break;
    }
  }
  memcpy(out, e.text, length);
  out[length] = 0;
}

// The setting as a text holds it, read as the reader reads it and within its range: 1
// with its value in out, 0 when the text gives none the game takes.
static int filesetting(const configentry &e, textcursor text, char *out) {
  text.position = 0;
  if (!cursorskiptokey(text, e.key)) return 0;
  if (e.value) {
    int number = 0;
    if (!cursorparseint(text, &number)) return 0;
    if (e.low <= e.high && (number < e.low || number > e.high)) return 0;
    snprintf(out, settingtextsize, "%d", number);
    return 1;
  }
  cursorparsestring(text, out, e.size < settingtextsize ? e.size : settingtextsize);
  return out[0] != 0;
}

// The setting takes a value written by settingtext.
static void setfromtext(const configentry &e, const char *value) {
  textcursor text = {value, int(strlen(value)), 0};
  if (e.value) {
    cursorparseint(text, e.value);
  } else {
    cursorparsestring(text, e.text, e.size);
  }
}

// 1 while config.txt cannot be read: the defaults are used and the file is not written.
static int configunreadable = 0;

static_assert(settingtextsize > masterhostsize && settingtextsize > servernamesize, "a text setting fits");
// What each setting held when this game read config.txt or last wrote it. A setting this
// game has not changed since is written as the file holds it then, so a game that ends
// does not replace what another game (of the same user, on the same file) wrote meanwhile.
static char configbase[numconfigkeys][settingtextsize];
static int writemergedconfig(const char *path, int adopt);

// Reads the file into a buffer of parsebuffersize bytes, ended with a 0 byte: 1 read
// (toolong: it held more than the buffer takes), 0 no such file, -1 a file that cannot be
// read (errno says why). The buffer is empty unless the file was read.
static int filltext(const char *path, char *buffer, int *length, int *toolong) {
  *length = 0;
  buffer[0] = 0;
  *toolong = 0;
  FILE *f = nullptr;
  int opened = openinput(path, &f);
  if (opened <= 0) return opened;
  size_t n = fread(buffer, 1, parsebuffersize - 1, f);
  *toolong = n == parsebuffersize - 1 && fgetc(f) != EOF;
  const int failed = ferror(f);
  fclose(f);
  if (failed) {
    errno = EIO;
    return -1;
  }
  *length = int(n);
  buffer[n] = 0;
  return 1;
}

static int fillparsebuffer(const char *path, int *toolong) {
  parseposition = 0;
  return filltext(path, parsebuffer, &parselength, toolong);
}

// Why a text is not a settings file ("" when it is one, or holds nothing but blanks): it
// holds bytes no text has, or none of its lines starts with a setting's key.
static const char *notsettings(const char *text, int length) {
  int blank = 1;
  for (int i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127) return "it is not text";
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') blank = 0;
  }
  if (blank) return "";
  for (int i = 0; i < length; i++) {
    if (i > 0 && text[i - 1] != '\n' && text[i - 1] != '\r') continue;
    for (const configentry &e : configtable) {
      size_t keylength = strlen(e.key);
      if (size_t(length - i) >= keylength && memcmp(text + i, e.key, keylength) == 0) return "";
    }
  }
  return "none of its lines is a setting";
}

// config.txt into the parse buffer. A file that cannot be read is left alone (and not
// written at exit); one that is not a settings file, or longer than the parse buffer, is
// kept aside. Either way the parse
// buffer is left empty, so the defaults stay.
static void readconfigtext(const char *path) {
  int toolong = 0;
  int opened = fillparsebuffer(path, &toolong);
  if (opened < 0) {
    configunreadable = 1;
    reportfile("config.txt", "config.txt cannot be read (%s): the defaults are used and it is not saved",
               strerror(errno));
    return;
  }
  if (configunreadable) clearfilenotice("config.txt");
  configunreadable = 0;
  if (opened == 0) return;
  // A file longer than the buffer was not read whole: what lies past the buffer (a
  // password, say) would be lost by the next save, so the file is kept aside instead.
  const char *why = toolong ? "it is longer than the 1 MiB the reader takes" : notsettings(parsebuffer, parselength);
  if (!why[0]) return;
  const char *what = toolong ? "is too long to read whole" : "was not understood";
  parselength = 0;
  parsebuffer[0] = 0;
  fprintf(stderr, "config.txt refused: %s\n", why);
  char aside[pathsize + 32];
  if (!keepaside(path, aside, sizeof aside)) {
    configunreadable = 1;
    reportfile("config.txt", "config.txt %s and cannot be moved aside (%s): it is not saved", what,
               strerror(errno));
    return;
  }
  const char *name = strrchr(aside, '/');
  reportfile("config.txt", "config.txt %s: it is kept as %s and the defaults are used", what,
             name ? name + 1 : aside);
}

static char configfolder[pathsize];

void setconfigfolder(const char *folder) {
  if (!folder || snprintf(configfolder, sizeof configfolder, "%s", folder) >= int(sizeof configfolder))
    configfolder[0] = 0;
}

// Reads (mode 0: defaults first, then the file) or writes config.txt at path.
static void configat(const char *path, int mode) {
  if (mode == 0) {
    configdefaults();
    char madepassword[serverpasswordsize];
    memcpy(madepassword, serverpassword, sizeof madepassword);
    readconfigtext(path);
    for (const configentry &e : configtable) {
      if (e.value) {
        configint(e.value, e.key, 0);
      } else {
        configstring(e.text, e.key, e.size, 0);
      }
    }
    checkranges();
    voicegain = voicegainfromboost(voiceboost);
    for (int i = 0; i < numconfigkeys; i++) settingtext(configtable[i], configbase[i]);
    // A password made here is written at once: the host finds it in config.txt while it
    // plays, and another game started by the same user reads and keeps it (should one
    // have written its own meanwhile, that one is taken).
    if (strcmp(madepassword, serverpassword) == 0 && serverpassword[0] && !configunreadable)
      writemergedconfig(path, 1);
    return;
  }
  writemergedconfig(path, 0);
}

// Writes config.txt: each setting this game changed since it read or wrote the file, and
// every other as the file holds it now (or as this game has it, where the file holds
// none). With adopt set, this game takes the values written. 1 when written.
static int writemergedconfig(const char *path, int adopt) {

  if (configunreadable) {
    fprintf(stderr, "config.txt is not written: it could not be read and is left as it is\n");
    return 0;
  }
  // The file as it is now, read into a buffer of its own: the termination watch thread
  // may write while the main thread reads the parse buffer.
  char *now = static_cast<char *>(malloc(parsebuffersize));
  if (!now) {
    fprintf(stderr, "config.txt is not written: no memory to read it first\n");
    return 0;
  }
  textcursor file = {now, 0, 0};
  int toolong = 0;
  const int opened = filltext(path, now, &file.length, &toolong);
  if (opened < 0) {
    fprintf(stderr, "config.txt is not written: it cannot be read (%s) and is left as it is\n", strerror(errno));
    free(now);
    return 0;
  }
  if (opened > 0 && (toolong || notsettings(now, file.length)[0])) {
    // Another program wrote something else there since: kept aside, not merged.
    char aside[pathsize + 32];
    if (!keepaside(path, aside, sizeof aside)) {
      fprintf(stderr, "config.txt is not written: it is not a settings file and cannot be moved aside (%s)\n",
              strerror(errno));
      free(now);
      return 0;
    }
    fprintf(stderr, "config.txt is not a settings file any more: it is kept as %s\n", aside);
    file.length = 0;
  }
  char values[numconfigkeys][settingtextsize];
  for (int i = 0; i < numconfigkeys; i++) {
    settingtext(configtable[i], values[i]);
    char there[settingtextsize];
    if (strcmp(values[i], configbase[i]) == 0 && filesetting(configtable[i], file, there))
      memcpy(values[i], there, sizeof there);
  }
  free(now);

  // The window code puts the live colour depth, depth bits and stencil bits into their
  // settings before this runs.
  atomicfile out;
  FILE *f = beginatomicwrite(&out, path, 0600);
  if (!f) {
    fprintf(stderr, "config.txt could not be written\n");
    return 0;
  }
  for (int i = 0; i < numconfigkeys; i++) fprintf(f, "%s%s\r\n", configtable[i].key, values[i]);
  voicegain = voicegainfromboost(voiceboost);
  if (!endatomicwrite(&out)) {
    fprintf(stderr, "config.txt could not be written\n");
    return 0;
  }
  memcpy(configbase, values, sizeof configbase);
  if (adopt) {
    for (int i = 0; i < numconfigkeys; i++) setfromtext(configtable[i], values[i]);
    voicegain = voicegainfromboost(voiceboost);
  }
  return 1;
}

// config.txt is reached by its whole path: the termination watch thread writes it while
// the main thread may be saving files named relative to the working folder, so nothing
// here changes that folder.
void configfile(int mode) {
  // config.txt lives in the save folder and nowhere else: another folder's file is not
  // read, and nothing is written into the folder the program happens to be in.
  const char *folder = configfolder[0] ? configfolder : savefolder;
  char path[pathsize + 16];
  if (!folder[0] || snprintf(path, sizeof path, "%s/config.txt", folder) >= int(sizeof path)) {
    fprintf(stderr, "config.txt: there is no save folder; %s\n",
            mode == 0 ? "using the defaults" : "the settings are not saved");
    if (mode == 0) {
      configdefaults();
      voicegain = voicegainfromboost(voiceboost);
    }
    return;
  }
  configat(path, mode);
}

void configint(int *value, const char *key, int mode) {
  if (mode == 1) {
    if (configstream) fprintf(configstream, "%s%d\r\n", key, *value);
    return;
  }
  int number;
  if (skiptokey(key) && parseint(&number)) *value = number;
  parseposition = 0;
}

void configstring(char *text, const char *key, int size, int mode) {
  if (size <= 0) return;
  if (mode == 1) {
    if (!configstream) return;
    // Only the first line of the text: anything after a line end would become a line
    // of its own.
    size_t length = strnlen(text, size_t(size));
    for (size_t i = 0; i < length; i++) {
      if (text[i] == '\r' || text[i] == '\n') {
        length = i;
        break;
      }
    }
    fputs(key, configstream);
    fwrite(text, 1, length, configstream);
    fputs("\r\n", configstream);
    return;
  }
  char value[256];
  if (size > int(sizeof value)) size = sizeof value;
  if (skiptokey(key)) {
    parsestring(value, size);
    if (value[0]) memcpy(text, value, strlen(value) + 1);
  }
  parseposition = 0;
}

// ---------------------------------------------------------------------------
// The text reader

int loadparsefile(const char *path) {
  int toolong = 0;
  fillparsebuffer(path, &toolong);
  if (toolong) fprintf(stderr, "%s is longer than %d bytes; the rest is ignored\n", path, parsebuffersize - 1);
  return parselength;
}

int matchtoken(const char *text) { return cursormatch(parsecursor(), text); }

int skiptokey(const char *key) {
  textcursor c = parsecursor();
  const int found = cursorskiptokey(c, key);
  parseposition = c.position;
  return found;
}

int parseint(int *value) {
  textcursor c = parsecursor();
  const int found = cursorparseint(c, value);
  parseposition = c.position;
  return found;
}

void parsestring(char *dest, int size) {
  if (size <= 0) return;
  textcursor c = parsecursor();
  cursorparsestring(c, dest, size);
  parseposition = c.position;
}

void parseline(char *dest, int limit) {
  parsestring(dest, limit);
  while (parseposition < parselength &&
         (parsebuffer[parseposition] == '\r' || parsebuffer[parseposition] == '\n')) {
    parseposition++;
  }
}

int parseatend() { return parseposition >= parselength; }

void formatthousands(char *text, int value) {
  // The longest text is "2,147,483,647" with its 0.
  const size_t size = 14;
  if (value >= 1000000000) {
    snprintf(text, size, "%d,%03d,%03d,%03d", value / 1000000000, value / 1000000 % 1000,
             value / 1000 % 1000, value % 1000);
  } else if (value >= 1000000) {
    snprintf(text, size, "%d,%03d,%03d", value / 1000000, value / 1000 % 1000, value % 1000);
  } else if (value < 1000) {
    snprintf(text, size, "%d", value);
  } else {
    snprintf(text, size, "%d,%03d", value / 1000, value % 1000);
  }
}

}  // namespace qv
