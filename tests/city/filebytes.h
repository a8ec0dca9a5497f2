// Whole files as bytes for the city tests that write a file, damage it and read it back.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace citytest {

// The file's bytes; empty when it cannot be opened.
inline std::vector<unsigned char> readwhole(const std::string &path) {
  std::vector<unsigned char> bytes;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  int c;
  while ((c = fgetc(f)) != EOF) bytes.push_back((unsigned char)c);
  fclose(f);
  return bytes;
}

inline void writewhole(const std::string &path, const std::vector<unsigned char> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// Overwrites the little-endian int32 at byte offset at.
inline void putint(std::vector<unsigned char> &bytes, size_t at, int v) {
  ASSERT_LE(at + 4, bytes.size());
  for (int i = 0; i < 4; i++) bytes[at + i] = (unsigned char)((unsigned)v >> (8 * i));
}

}  // namespace citytest
