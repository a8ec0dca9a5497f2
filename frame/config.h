// config.txt and the text reader: the parse buffer with its read position, the
// settings table, and the money formatter.
#pragma once

namespace qv {

constexpr int parsebuffersize = 1048576;
extern char parsebuffer[parsebuffersize];
extern int parselength;
extern int parseposition;

// The settings of config.txt, in the order they are written.
extern int screenwidth, screenheight, colordepth, depthbits, stencilbits, fullscreen, joystick;
// The window's bits when config.txt names none, or none the display can give.
constexpr int defaultcolordepth = 32, defaultdepthbits = 24, defaultstencilbits = 8;
// The window's size when config.txt names none, or one no window can have.
constexpr int defaultscreenwidth = 1024, defaultscreenheight = 640;
// The smallest window the game can be played in: the interface's 1024 x 640 screen drawn
// at most half as large (a smaller size in config.txt is out of range).
constexpr int minscreenwidth = 512, minscreenheight = 320;
extern int sound, soundvolume, musicvolume, port, servermaxbytespersecond;
constexpr int playernamesize = 30;      // at most 29 characters
constexpr int servernamesize = 50;      // at most 49 characters
constexpr int serverpasswordsize = 50;  // at most 49 characters
extern char playername[playernamesize];
extern char servername[servernamesize];
extern char serverpassword[serverpasswordsize];
extern int gametype, invertmouse, maxnumofplayers, roundtime, setcpuaffinity;
extern int voicechat, voiceholdtotalk, voicekey, voicemb, voicemin, voiceboost, help, occlusion;
// Where the master server is: its web host's name and port, and the dotted address used
// when its page cannot be read.
constexpr int masterhostsize = 64;
constexpr int masterfallbacksize = 16;
extern char masterhost[masterhostsize];
extern int masterwebport;
extern char masterfallback[masterfallbacksize];
constexpr int numconfigkeys = 31;

// The microphone gain the voice setting voiceboost gives (percent, 0.125 to 4); kept in
// step with voiceboost by the config reader and the in-game keys.
extern float voicegain;
float voicegainfromboost(int boost);

void configdefaults();
// 0 read (defaults first, then the file), 1 write; by its whole path in the save folder
// (none: the defaults stay and nothing is written), or in the config folder. The working
// folder is never changed, so any thread may write the settings.
void configfile(int mode);
// config.txt in this folder instead of the save folder (null or "": the save folder).
// The config fuzz target points it at its temporary folder.
void setconfigfolder(const char *folder);
void configint(int *value, const char *key, int mode);
void configstring(char *text, const char *key, int size, int mode);

// The text reader over the parse buffer.
int loadparsefile(const char *path);  // returns the length read (0 when missing)
int matchtoken(const char *text);
int skiptokey(const char *key);
int parseint(int *value);  // 1 when a number was found
void parsestring(char *dest, int size);
void parseline(char *dest, int limit);
// 1 when the reader has taken the whole text.
int parseatend();

void formatthousands(char *text, int value);

}  // namespace qv
