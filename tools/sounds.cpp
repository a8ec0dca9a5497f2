/*
 * Builds each of the game's sound files from fixed seeds and formulas, so every run writes the
 * same samples. makesound asks makewave for a recipe by table index. Each recipe fills a wave of
 * doubles at soundfilerate from noise bursts, decaying pings, filters and sine sums, then ends in
 * finished, which fades and scales it. makesound clamps the result to 16-bit samples, and
 * writesounds writes each one into the start folder's "sound" folder as a mono 16-bit WAV file
 * through an atomic file.
 */
#include "tools/sounds.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "frame/files.h"

namespace qv {

// The position in this table is makewave's case number, so "4cylinder.wav" at index 3 is
// engineloop. The three entries marked 1 (indices 3, 4 and 24) are the recipes built as
// whole-second loops with fade 0.
const soundfilespec generatedsounds[numgeneratedsounds] = {
    {"44magnum.wav", 0},        {"submachinegun01.wav", 0}, {"rifle01.wav", 0},
    {"4cylinder.wav", 1},       {"tiresqueal.wav", 1},      {"ricochet01.wav", 0},
    {"ricochet02.wav", 0},      {"ricochet03.wav", 0},      {"ricochet04.wav", 0},
    {"ricochet05.wav", 0},      {"ricochet06.wav", 0},      {"ricochet07.wav", 0},
    {"ricochet08.wav", 0},      {"carcrash01.wav", 0},      {"carcrash02.wav", 0},
    {"bullethitbody01.wav", 0}, {"bullethitbody02.wav", 0}, {"bullethitmetal01.wav", 0},
    {"bullethitmetal02.wav", 0}, {"glassbreak01.wav", 0},   {"phonering01.wav", 0},
    {"reload01.wav", 0},        {"shell_hit_cement.wav", 0}, {"gearshift01.wav", 0},
    {"helicopter02.wav", 1},    {"factorywhistle.wav", 0},
};

namespace {

constexpr double twopi = 6.283185307179586;
constexpr double rate = soundfilerate;

// The game's 15-bit generator, with its own state so every sound has its own sequence.
struct noisesource {
  // Multiplying and adding in uint32_t wraps modulo 2^32, which keeps the sequence the same on
  // every platform.
  uint32_t state;
  explicit noisesource(uint32_t seed) : state(seed) {}
  int next() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7fff);
  }
  // white maps 0 to -1 and 32767 to 32767/16383.5 - 1 = 1.0.
  double uniform() { return next() / 32767.0; }        // 0..1
  double white() { return next() / 16383.5 - 1.0; }    // -1..1
};

using wave = std::vector<double>;

// The length is cut down to whole samples.
wave silence(double seconds) { return wave(size_t(seconds * rate), 0.0); }

// One-pole low-pass; k is the share of the way moved to the input each sample.
void lowpass(wave &w, double k) {
  // y starts at 0, so the output rises from silence rather than jumping to the first input; k 1
  // passes the input through unchanged.
  double y = 0;
  for (double &x : w) x = y += (x - y) * k;
}

void highpass(wave &w, double k) {
  double y = 0;
  for (double &x : w) {
    // Subtracting the low-passed copy leaves only the fast part, which takes out the offset and
    // slow drift that the bursts and pings leave behind.
    y += (x - y) * k;
    x -= y;
  }
}

// A low-pass over a loop: the filter runs once round the loop to settle, and the second
// round is kept, so its end leads into its start as the filter would continue.
void circularlowpass(wave &w, double k) {
  double y = 0;
  // This first round only settles y and throws its output away.
  for (double x : w) y += (x - y) * k;
  for (double &x : w) x = y += (x - y) * k;
}

// A struck resonance: a decaying sine added from sample start on.
void ping(wave &w, size_t start, double frequency, double amplitude, double decay) {
  for (size_t i = start; i < w.size(); i++) {
    double t = double(i - start) / rate;
    double e = amplitude * exp(-t / decay);
    // Once the envelope is below 1e-5 the rest adds nothing audible, so the loop stops there.
    if (e < 1e-5) break;
    w[i] += e * sin(twopi * frequency * t);
  }
}

// A burst of noise whose envelope falls from amplitude with the given time constant.
void burst(wave &w, noisesource &n, size_t start, double amplitude, double decay, double tone) {
  // A start at or past the end gives an empty burst that adds nothing. Every call draws values
  // from n, so the order of calls on one source fixes the sound.
  wave b(w.size() - (start < w.size() ? start : w.size()), 0.0);
  for (size_t i = 0; i < b.size(); i++) b[i] = n.white() * exp(-double(i) / rate / decay);
  lowpass(b, tone);
  for (size_t i = 0; i < b.size(); i++) w[start + i] += amplitude * b[i];
}

// A short fade at both ends of a one-shot, so it starts and stops without a click.
void fadeends(wave &w, double seconds) {
  size_t n = size_t(seconds * rate);
  // The ramp is capped at half the length so the two ramps never overlap; seconds 0 gives n 0 and
  // leaves a loop untouched.
  if (n * 2 > w.size()) n = w.size() / 2;
  for (size_t i = 0; i < n; i++) {
    double g = double(i) / double(n);
    w[i] *= g;
    w[w.size() - 1 - i] *= g;
  }
}

void normalise(wave &w, double peak) {
  double top = 0;
  // An all-zero wave has top 0 and is left as it is; otherwise a peak of 0.9 makes the largest
  // magnitude exactly 0.9.
  for (double x : w) top = fabs(x) > top ? fabs(x) : top;
  if (top > 0)
    for (double &x : w) x *= peak / top;
}

// The end of every sound: faded ends (none for a loop, fade 0), then scaled to its peak.
wave finished(wave &w, double fade, double peak) {
  fadeends(w, fade);
  normalise(w, peak);
  // This leaves w moved from, so callers return the result at once and never use w afterwards.
  return std::move(w);
}

// White noise the length of a loop, low-passed round the loop the given number of times.
wave loopnoise(noisesource &n, size_t length, double k, int passes) {
  wave noise(length);
  for (double &x : noise) x = n.white();
  for (int p = 0; p < passes; p++) circularlowpass(noise, k);
  return noise;
}

wave gunshot(uint32_t seed, double length, double decay, double tone, double thump, int shots) {
  noisesource n(seed);
  wave w = silence(length);
  for (int s = 0; s < shots; s++) {
    // Shots are spaced 0.085 s apart: case 1 gives three shots at 0, 0.085 and 0.17 s within its
    // 0.45 s.
    size_t at = size_t(s * 0.085 * rate);
    burst(w, n, at, 1.0, decay, tone);
    ping(w, at, thump, 0.6, decay * 1.5);
  }
  highpass(w, 0.004);
  return finished(w, 0.002, 0.9);
}

wave ricochet(int number) {
  noisesource n(uint32_t(100 + number));
  // number runs 1 to 8. For 1 the length is 0.40 s and the tone sweeps from 3450 Hz down to 760 Hz
  // along an exponential curve.
  double length = 0.35 + 0.05 * (number % 4);
  double start = 3200 + 250 * number, end = 700 + 60 * number;
  wave w = silence(length);
  double phase = 0;
  for (size_t i = 0; i < w.size(); i++) {
    double t = double(i) / double(w.size());
    double f = start * pow(end / start, t);
    // Accumulating the phase lets the frequency change from sample to sample without jumps in the
    // wave.
    phase += twopi * f / rate;
    // Here t is the fraction of the sound's length, not seconds. The attack ramps over the first 2
    // percent, then the level decays as exp(-3t).
    double envelope = (t < 0.02 ? t / 0.02 : 1.0) * exp(-t * 3.0);
    w[i] = envelope * (sin(phase) + 0.15 * n.white());
  }
  return finished(w, 0.003, 0.8);
}

wave bodyhit(uint32_t seed, double frequency) {
  noisesource n(seed);
  wave w = silence(0.25);
  burst(w, n, 0, 1.0, 0.03, 0.05);
  ping(w, 0, frequency, 0.8, 0.05);
  return finished(w, 0.002, 0.8);
}

wave metalhit(uint32_t seed, double base) {
  noisesource n(seed);
  wave w = silence(0.6);
  burst(w, n, 0, 0.6, 0.004, 0.6);
  static const double partials[4] = {1.0, 2.32, 3.41, 5.17};
  // The partials are not whole multiples of the base, and each higher one is weaker and shorter:
  // partial 1 has amplitude 0.25 and decay 0.09 s.
  for (int p = 0; p < 4; p++) ping(w, 0, base * partials[p], 0.5 / (p + 1), 0.18 / (p + 1));
  return finished(w, 0.002, 0.8);
}

wave glassbreak() {
  noisesource n(25);
  wave w = silence(1.2);
  burst(w, n, 0, 0.8, 0.05, 0.7);
  for (int k = 0; k < 40; k++) {
    // Raising the uniform value to the power 1.8 bunches the 40 shards toward the start, between
    // 0.01 and 0.81 s, with pitches from 2500 to 7500 Hz.
    size_t at = size_t((0.01 + 0.8 * pow(n.uniform(), 1.8)) * rate);
    double f = 2500 + 5000 * n.uniform();
    ping(w, at, f, 0.25 + 0.25 * n.uniform(), 0.02 + 0.03 * n.uniform());
  }
  highpass(w, 0.05);
  return finished(w, 0.002, 0.8);
}

wave carcrash(uint32_t seed) {
  noisesource n(seed);
  wave w = silence(1.4);
  for (int k = 0; k < 6; k++) {
    // The first impact lands at 0 s at full strength; the five after it fall between 0.05 and 0.55
    // s at strength 0.4.
    size_t at = size_t((k == 0 ? 0 : 0.05 + 0.5 * n.uniform()) * rate);
    burst(w, n, at, k == 0 ? 1.0 : 0.4, 0.08 + 0.1 * n.uniform(), 0.15);
    ping(w, at, 180 + 900 * n.uniform(), 0.3, 0.15);
  }
  return finished(w, 0.003, 0.9);
}

// The loops last whole seconds and hold only whole cycles per loop (or noise filtered
// round the loop), so the last sample runs into the first like any other pair.
wave engineloop() {
  noisesource n(8);
  wave w = silence(1.0);
  const int firing = 60;  // firing pulses per second, a whole number per loop
  for (int h = 1; h <= 24; h++) {
    double amplitude = 1.0 / h * (h % 2 ? 1.0 : 0.6);
    double phase = twopi * n.uniform();
    // At i equal to rate, which is one second, each harmonic of 60 Hz has made whole cycles, so
    // the end meets the start. Odd harmonics have amplitude 1/h and even ones 0.6/h.
    for (size_t i = 0; i < w.size(); i++) w[i] += amplitude * sin(twopi * firing * h * i / rate + phase);
  }
  wave rumble = loopnoise(n, w.size(), 0.02, 2);
  for (size_t i = 0; i < w.size(); i++) w[i] += 4.0 * rumble[i];
  return finished(w, 0, 0.7);
}

wave tyresqueal() {
  noisesource n(10);
  wave w = silence(1.0);
  for (int p = 0; p < 3; p++) {
    // The three partials are 1100, 2237 and 3374 Hz. The 7 Hz wobble is also whole, so the
    // frequency modulation repeats every second too.
    double f = 1100.0 * (p + 1) + 37 * p;  // whole hertz: whole cycles per second
    double depth = 14.0 / (p + 1), wobble = 7.0;
    double offset = twopi * n.uniform();
    for (size_t i = 0; i < w.size(); i++) {
      double t = i / rate;
      w[i] += (0.6 / (p + 1)) * sin(twopi * f * t + depth * sin(twopi * wobble * t) + offset);
    }
  }
  wave hiss = loopnoise(n, w.size(), 0.3, 1);
  for (size_t i = 0; i < w.size(); i++) w[i] += 0.15 * hiss[i];
  return finished(w, 0, 0.7);
}

wave helicopterloop() {
  noisesource n(41);
  wave w = silence(1.0);
  wave air = loopnoise(n, w.size(), 0.08, 2);
  const int bladepass = 18;  // rotor blade passes per second
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / rate;
    double beat = 0.5 + 0.5 * cos(twopi * bladepass * t);
    // Raising the beat to the eighth power sharpens the 18 Hz cosine into narrow pulses: halfway
    // down the beat, 0.5 gives about 0.004.
    double thump = pow(beat, 8.0);
    w[i] = air[i] * (0.25 + 2.0 * thump) + 0.4 * thump * sin(twopi * 54 * t) +
           0.08 * sin(twopi * 270 * t);
  }
  return finished(w, 0, 0.7);
}

wave phonering() {
  wave w = silence(2.0);
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / rate;
    double bell = sin(twopi * 440 * t) + sin(twopi * 480 * t);
    // The sign of a 20 Hz sine gives 25 ms at full level and then 25 ms at a quarter. The pair
    // rings for 1.6 s and is silent to 2.0 s.
    double trill = sin(twopi * 20 * t) > 0 ? 1.0 : 0.25;
    w[i] = t < 1.6 ? bell * trill : 0.0;
  }
  lowpass(w, 0.5);
  return finished(w, 0.005, 0.7);
}

// A mechanical click: a sharp noise tick and a few short resonances.
void click(wave &w, noisesource &n, double at, double body, double size) {
  size_t start = size_t(at * rate);
  // size scales the tick and both resonances together; the second resonance is at 2.7 times body
  // and dies away faster.
  burst(w, n, start, 0.7 * size, 0.002, 0.8);
  ping(w, start, body, 0.6 * size, 0.015);
  ping(w, start, body * 2.7, 0.3 * size, 0.008);
}

wave reload() {
  noisesource n(38);
  wave w = silence(0.5);
  click(w, n, 0.0, 900, 1.0);
  click(w, n, 0.22, 1400, 0.8);
  click(w, n, 0.26, 700, 0.6);
  return finished(w, 0.001, 0.8);
}

wave shellhit() {
  noisesource n(39);
  wave w = silence(0.35);
  // Each row holds a time in seconds and a strength: the bounces come at 0, 0.11 and 0.18 s, each
  // half as strong as the one before.
  static const double bounces[3][2] = {{0.0, 1.0}, {0.11, 0.5}, {0.18, 0.25}};
  for (const auto &b : bounces) {
    size_t at = size_t(b[0] * rate);
    burst(w, n, at, 0.3 * b[1], 0.001, 0.9);
    ping(w, at, 4200, 0.5 * b[1], 0.03);
    ping(w, at, 7300, 0.3 * b[1], 0.02);
  }
  return finished(w, 0.001, 0.7);
}

wave gearshift() {
  noisesource n(40);
  wave w = silence(0.3);
  click(w, n, 0.0, 300, 1.0);
  click(w, n, 0.09, 520, 0.7);
  return finished(w, 0.001, 0.8);
}

wave factorywhistle() {
  noisesource n(43);
  wave w = silence(3.0);
  static const double chord[3] = {392.0, 493.9, 587.3};
  for (size_t i = 0; i < w.size(); i++) {
    double t = i / rate;
    // The envelope rises over 0.25 s, holds, then falls in a straight line from 2.4 s to 0 at 3.0
    // s; at 2.7 s it is 0.5.
    double envelope = (t < 0.25 ? t / 0.25 : 1.0) * (t > 2.4 ? (3.0 - t) / 0.6 : 1.0);
    double v = 0;
    for (double f : chord) v += sin(twopi * f * t) + 0.3 * sin(twopi * 2 * f * t);
    w[i] = envelope * (v + 0.3 * n.white());
  }
  lowpass(w, 0.6);
  return finished(w, 0.005, 0.8);
}

wave makewave(int index) {
  switch (index) {
    case 0: return gunshot(1, 0.7, 0.09, 0.35, 70, 1);
    case 1: return gunshot(2, 0.45, 0.035, 0.5, 110, 3);
    case 2: return gunshot(3, 0.9, 0.12, 0.25, 55, 1);
    case 3: return engineloop();
    case 4: return tyresqueal();
    case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12:
      return ricochet(index - 4);
    case 13: return carcrash(19);
    case 14: return carcrash(20);
    case 15: return bodyhit(21, 110);
    case 16: return bodyhit(22, 85);
    case 17: return metalhit(23, 820);
    case 18: return metalhit(24, 1130);
    case 19: return glassbreak();
    case 20: return phonering();
    case 21: return reload();
    case 22: return shellhit();
    case 23: return gearshift();
    case 24: return helicopterloop();
    case 25: return factorywhistle();
  }
  // An index outside 0 to 25 gives an empty wave.
  return wave();
}

int writewav(const char *path, const std::vector<int16_t> &samples) {
  atomicfile file;
  FILE *f = beginatomicwrite(&file, path, 0644);
  if (!f) return 0;
  int bytes = int(samples.size() * 2);
  // The header is 44 bytes: PCM format 1, one channel, byte rate rate*2, block align 2, 16 bits.
  // For 1000 samples the data size is 2000 and the RIFF size 2036.
  int ok = writebytes(f, "RIFF", 4) && writeint32(f, 36 + bytes) && writebytes(f, "WAVE", 4) &&
           writebytes(f, "fmt ", 4) && writeint32(f, 16) && writeint16(f, 1) &&
           writeint16(f, 1) && writeint32(f, soundfilerate) &&
           writeint32(f, soundfilerate * 2) && writeint16(f, 2) && writeint16(f, 16) &&
           writebytes(f, "data", 4) && writeint32(f, bytes);
  for (size_t i = 0; ok && i < samples.size(); i++) ok = writeint16(f, samples[i]);
  // Any failed write ends in cancelatomicwrite instead of endatomicwrite, and the call returns 0.
  if (!ok) {
    cancelatomicwrite(&file);
    return 0;
  }
  return endatomicwrite(&file);
}

}  // namespace

std::vector<int16_t> makesound(int index) {
  std::vector<int16_t> out;
  if (index < 0 || index >= numgeneratedsounds) return out;
  wave w = makewave(index);
  out.resize(w.size());
  for (size_t i = 0; i < w.size(); i++) {
    double s = w[i] * 32767.0;
    // Clamping to ±32767 keeps -32768 out of the output. With peaks of at most 0.9 it seldom
    // applies: 0.9 scales to 29490.3 and lrint rounds that to 29490.
    if (s > 32767.0) s = 32767.0;
    if (s < -32767.0) s = -32767.0;
    out[i] = int16_t(lrint(s));
  }
  return out;
}

int writesounds(const char *startfolder) {
  if (!startfolder) return 0;
  char folder[1024];
  if (snprintf(folder, sizeof folder, "%s/sound", startfolder) >= int(sizeof folder)) return 0;
  // A "sound" folder that already exists is accepted.
  if (mkdir(folder, 0755) != 0 && errno != EEXIST) return 0;
  int all = 1;
  for (int i = 0; i < numgeneratedsounds; i++) {
    char path[1200];
    snprintf(path, sizeof path, "%s/%s", folder, generatedsounds[i].file);
    // A failed file does not stop the loop, so the other sounds are still written, but the result
    // becomes 0.
    if (!writewav(path, makesound(i))) all = 0;
  }
  return all;
}

}  // namespace qv
