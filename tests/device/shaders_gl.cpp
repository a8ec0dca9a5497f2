// Shader programs: compiling and linking, the shader log and "shaderoutput.txt",
// failures leaving the slot unbuilt, skipped slots, and the developer source routines.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "device/device.h"
#include "tests/support/glsupport.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

// A minimal vertex stage that uses only fixed-function built-ins, so it pairs with each fragment
// stage below.
const char *goodvertex =
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
// Writes pure green for every fragment, which the drawing test detects by reading one pixel.
const char *greenfragment = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// The same as the green stage but without the semicolon after the assignment, so it fails to
// compile.
const char *brokenfragment = "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0) }\n";
// Compiles and links, with a warning from the compiler.
const char *warningfragment =
    "#extension GL_QUORVANE_none : warn\n"
    "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n";
// Compiles, but the function it calls is never defined: the link fails.
const char *unlinkedvertex =
    "vec4 missingtransform(vec4 v);\n"
    "void main() { gl_Position = missingtransform(gl_Vertex); }\n";

// A file that cannot be opened comes back as "<missing>", which lets tests prove nothing was
// written.
std::string readfile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool endswith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class shadertest : public ::testing::Test {
 protected:
  // The sources table is shared state that outlives a test. It is emptied here and again in
  // TearDown, so compileprogramsources sees only the slots the current test fills.
  void SetUp() override {
    ASSERT_TRUE(hasshaderobjects);
    createprograms();
    ASSERT_NE(programs[0].program, 0u);
    clearshaderlog();
    for (auto &s : programsources) s = {nullptr, nullptr, nullptr};
  }
  void TearDown() override {
    for (auto &s : programsources) s = {nullptr, nullptr, nullptr};
  }
  // A scratch folder for each test. The files such as "shaderoutput.txt" are read and written by
  // relative name.
  qvtest::scratchfolder folder;
};

TEST_F(shadertest, GoodProgramBuildsAndDraws) {
  EXPECT_EQ(compileshaderprogram(2, goodvertex, greenfragment), 1);
  EXPECT_EQ(programs[2].built, 1);
  // Even a build with no messages adds a block to the log that ends in a blank line. The stored
  // length has to match the string.
  EXPECT_TRUE(endswith(shaderlog, "\r\n\r\n"));
  EXPECT_EQ(shaderloglength, int(strlen(shaderlog)));

  qvtest::beginwindowdraw(1024, 640);
  glUseProgramObjectARB(programs[2].program);
  // The shader ignores the current colour, so the red set here must not show. Pixel (150, 150)
  // lies inside the quad.
  glColor4f(1, 0, 0, 1);
  glBegin(GL_QUADS);
  glVertex2f(100, 100);
  glVertex2f(200, 100);
  glVertex2f(200, 200);
  glVertex2f(100, 200);
  glEnd();
  glUseProgramObjectARB(0);
  glFinish();
  qvtest::rgba p = qvtest::readpixel(150, 150);
  EXPECT_EQ(p.r, 0);
  EXPECT_EQ(p.g, 255);
}

TEST_F(shadertest, BrokenShaderLeavesTheSlotUnbuiltAndItsLogOnDisk) {
  ASSERT_EQ(compileshaderprogram(4, goodvertex, greenfragment), 1);
  // The slot had built. Clearing the log leaves only the failed rebuild in both the log and the
  // file.
  clearshaderlog();
  // A failed rebuild resets built to 0, even for a slot that built a moment ago.
  EXPECT_EQ(compileshaderprogram(4, goodvertex, brokenfragment), 0);
  EXPECT_EQ(programs[4].built, 0);
  std::string written = readfile("shaderoutput.txt");
  EXPECT_NE(written.find("program 4: the fragment shader did not compile"), std::string::npos)
      << written;
  EXPECT_NE(written.find("did not link"), std::string::npos) << written;
  // The driver's own message is there too (it names the error).
  EXPECT_GT(written.size(), strlen("program 4: the fragment shader did not compile\r\n") + 40);
  EXPECT_EQ(written, std::string(shaderlog));
}

TEST_F(shadertest, LinkFailureLeavesTheSlotUnbuilt) {
  EXPECT_EQ(compileshaderprogram(5, unlinkedvertex, greenfragment), 0);
  EXPECT_EQ(programs[5].built, 0);
  std::string log = shaderlog;
  EXPECT_NE(log.find("program 5 did not link"), std::string::npos) << log;
  // The link message appears with no "did not compile", which shows both stages compiled and only
  // the link failed.
  EXPECT_EQ(log.find("did not compile"), std::string::npos) << log;
  EXPECT_TRUE(endswith(log, "\r\n\r\n"));
}

TEST_F(shadertest, MissingSourcesAndSingleStages) {
  // With both sources null, the return value is whatever built already holds, and nothing is added
  // to the log.
  programs[6].built = 1;
  int length = shaderloglength;
  EXPECT_EQ(compileshaderprogram(6, nullptr, nullptr), 1);
  programs[6].built = 0;
  EXPECT_EQ(compileshaderprogram(6, nullptr, nullptr), 0);
  EXPECT_EQ(shaderloglength, length);
  // A fragment stage alone compiles and links.
  EXPECT_EQ(compileshaderprogram(7, nullptr, greenfragment), 1);
  EXPECT_TRUE(endswith(shaderlog, "\r\n\r\n"));
  // Slot numbers outside 0 to numprograms - 1 are refused with 0.
  EXPECT_EQ(compileshaderprogram(-1, goodvertex, greenfragment), 0);
  EXPECT_EQ(compileshaderprogram(numprograms, goodvertex, greenfragment), 0);
}

TEST_F(shadertest, CompilingSkipsSlotsWithoutSources) {
  programsources[3] = {"green", goodvertex, greenfragment};
  programsources[8] = {"broken", goodvertex, brokenfragment};
  // Slot 9 has no sources, so it is skipped: built stays 0 and the file never names it.
  programs[9].built = 0;
  appendshaderlog("left over from before\r\n");
  compileprogramsources();
  EXPECT_EQ(programs[3].built, 1);
  EXPECT_EQ(programs[8].built, 0);
  EXPECT_EQ(programs[9].built, 0);
  std::string written = readfile("shaderoutput.txt");
  // The text appended before the run is gone from the file, so compileprogramsources starts the
  // log afresh.
  EXPECT_EQ(written.find("left over"), std::string::npos);
  EXPECT_NE(written.find("program 8: the fragment shader did not compile"), std::string::npos);
  EXPECT_EQ(written.find("program 9"), std::string::npos);
  // Two programs, two separators.
  size_t separators = 0;
  for (size_t at = written.find("\r\n\r\n"); at != std::string::npos; at = written.find("\r\n\r\n", at + 4))
    separators++;
  EXPECT_GE(separators, 2u);
}

TEST_F(shadertest, OnlyADriversMessageLeavesShaderOutputBehind) {
  // The driver speaks only when it compiles: a program Mesa finds in its shader cache (the
  // test command keeps one, and so does Mesa by default) comes back without the warning.
  // A comment no earlier run had makes this run's warning program new to the cache.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string freshwarning = "// run " + std::to_string(getpid()) + " at " + std::to_string(now.tv_sec) + "." +
                                   std::to_string(now.tv_nsec) + "\n" + warningfragment;
  struct testcase {
    const char *name;
    const char *fragments[3];
    bool written;
  } cases[] = {
      {"no messages", {greenfragment, greenfragment, greenfragment}, false},
      {"a warning in the middle program", {greenfragment, freshwarning.c_str(), greenfragment}, true},
  };
  for (const testcase &c : cases) {
    SCOPED_TRACE(c.name);
    // The file is removed before each case, so in the silent case a missing file shows that this
    // run wrote nothing.
    remove("shaderoutput.txt");
    for (int i = 0; i < 3; i++) programsources[i] = {"test", goodvertex, c.fragments[i]};
    compileprogramsources();
    for (int i = 0; i < 3; i++) EXPECT_EQ(programs[i].built, 1) << i;
    std::string written = readfile("shaderoutput.txt");
    if (!c.written) {
      EXPECT_EQ(written, "<missing>");
      continue;
    }
    // All the messages, each program's block ended by a blank line.
    EXPECT_EQ(written, std::string(shaderlog));
    EXPECT_NE(written.find("GL_QUORVANE_none"), std::string::npos) << written;
    // The first and last programs had no messages, but each still ends its block with a blank
    // line. So the file starts with one separator and ends with two.
    EXPECT_EQ(written.substr(0, 4), "\r\n\r\n") << "the first program said nothing";
    EXPECT_TRUE(endswith(written, "\r\n\r\n\r\n\r\n")) << "nor did the last";
  }
}

TEST_F(shadertest, ShaderLogStopsAtItsSize) {
  std::string chunk(100000, 'x');
  // The four chunks hold 400000 characters. Appending stops one short of the size so the
  // terminating zero always fits, and the file gets exactly the characters kept.
  for (int i = 0; i < 4; i++) appendshaderlog(chunk.c_str());
  EXPECT_EQ(shaderloglength, shaderlogsize - 1);
  EXPECT_EQ(shaderlog[shaderlogsize - 1], 0);
  EXPECT_EQ(writeshaderlog(), 1);
  EXPECT_EQ(readfile("shaderoutput.txt").size(), size_t(shaderlogsize - 1));
}

TEST_F(shadertest, ReadTextFileLogsThePathEvenWhenMissing) {
  // A missing file returns null, but its path still goes to the log, followed by CR LF.
  EXPECT_EQ(readtextfile("nothere/sky.vs"), nullptr);
  EXPECT_NE(std::string(shaderlog).find("nothere/sky.vs\r\n"), std::string::npos);
  FILE *f = fopen("sky.vs", "wb");
  ASSERT_NE(f, nullptr);
  fputs("line one\r\nline two\r\n", f);
  fclose(f);
  // The text comes back byte for byte, with its CR LF kept, in a buffer the caller frees with
  // free.
  char *text = readtextfile("sky.vs");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "line one\r\nline two\r\n");
  free(text);
  // A file beyond the source scratch is cut at 131071 characters.
  std::string big(200000, 'a');
  f = fopen("big.fs", "wb");
  ASSERT_NE(f, nullptr);
  fwrite(big.data(), 1, big.size(), f);
  fclose(f);
  text = readtextfile("big.fs");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(strlen(text), size_t(shadersourcesize - 1));
  free(text);
}

TEST_F(shadertest, SourceLinesBecomeQuotedPieces) {
  // writeshadersource writes through this global stream. It is set back to null after closing so
  // nothing later writes to a closed stream.
  shadersourcefile = fopen("sources.h", "wb");
  ASSERT_NE(shadersourcefile, nullptr);
  writeshadersource("sky", "a;\r\nb;\r\n", nullptr);
  writeshadersource("sea", nullptr, "c;\r\n");
  fclose(shadersourcefile);
  shadersourcefile = nullptr;
  // Each stage becomes an array named after the source with "vs" or "fs" added. Each line becomes
  // its own quoted piece, with CR LF turned into the \n escape, and an empty piece ends the array.
  // A null stage writes nothing at all.
  EXPECT_EQ(readfile("sources.h"),
            "char skyvs[]=\"a;\\n\"\r\n\"b;\\n\"\r\n\"\";\r\n\r\n"
            "char seafs[]=\"c;\\n\"\r\n\"\";\r\n\r\n");
}

}  // namespace
