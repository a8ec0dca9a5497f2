// A termination signal while a host saves its accounts: the watch thread writes the
// settings while the main thread saves "server.qvk" (named relative to the working
// folder), and both files come out whole with no temporary file left.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/config.h"
#include "frame/files.h"
#include "frame/platform.h"
#include "net/accounts.h"
#include "program/termination.h"
#include "tests/support/testsupport.h"

using namespace qv;

namespace {

// The moments the two saves meet. The account save, at its file's sync (written, not
// yet renamed into place), raises the signal and waits until the settings save is at its
// own file's sync; that one waits there until the account save has ended. So the account
// file is renamed into place while the settings are half saved, every time.
pthread_t mainthread;
std::atomic<int> signalraised{0}, settingsinside{0}, accountsdone{0};

void pausefor(const std::atomic<int> &flag) {
  while (!flag.load()) usleep(1000);
}

int meetingsync(int fd) {
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (pthread_equal(pthread_self(), mainthread)) {
      if (!signalraised.exchange(1)) {
        kill(getpid(), SIGTERM);
        pausefor(settingsinside);
      }
    } else {
      settingsinside = 1;
      pausefor(accountsdone);
    }
  }
  return fsync(fd);
}

std::vector<std::string> temporariesin(const std::string &folder) {
  std::vector<std::string> found;
  listdirectory((folder + "/*").c_str(), 0, 0);
  for (int i = 0; i < namelists[0].count; i++)
    if (strstr(namelists[0].names[i], temporarymark)) found.push_back(namelists[0].names[i]);
  return found;
}

TEST(termination, SettingsWrittenAtASignalDuringAnAccountSaveLeaveBothFilesWhole) {
  qvtest::keepenv home{"HOME"}, confighome{"XDG_CONFIG_HOME"}, documents{"XDG_DOCUMENTS_DIR"};
  qvtest::scratchfolder scratch;
  const std::string start = scratch.path() + "/start", homefolder = scratch.path() + "/home";
  ASSERT_EQ(mkdir(start.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(homefolder.c_str(), 0700), 0);
  setenv("HOME", homefolder.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("XDG_DOCUMENTS_DIR");
  ASSERT_EQ(chdir(start.c_str()), 0);  // the host's start folder, where server.qvk lives
  char savedfolder[pathsize];
  memcpy(savedfolder, savefolder, sizeof savedfolder);
  ASSERT_EQ(setupsavefolder(), 1);
  const std::string configpath = std::string(savefolder) + "/config.txt";

  // The files as they were: the defaults' settings and one account.
  configfile(0);
  configfile(1);
  numofaccounts = 1;
  accounts[0] = {};
  snprintf(accounts[0].name, sizeof accounts[0].name, "%s", "Ines");
  saveaccounts();
  ASSERT_EQ(qvtest::readfile("server.qvk").size(), size_t(accountheadersize + accountrecordsize));

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The host: three accounts to save, and settings changed since the start.
    screenwidth = 1600;
    numofaccounts = 3;
    accounts[1] = accounts[2] = accounts[0];
    accounts[2].money = 4321;
    mainthread = pthread_self();
    synchook = meetingsync;
    watchtermination();
    saveaccounts();
    accountsdone = 1;
    // The watch thread ends the process once the settings are saved.
    for (;;) pause();
  }
  // Several times the few seconds the exchange takes on a busy machine.
  int status = -1;
  for (int i = 0; i < 1200 && waitpid(child, &status, WNOHANG) == 0; i++) usleep(100000);
  if (status == -1) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  EXPECT_NE(qvtest::readfile(configpath).find("screenwidth=1600\r\n"), std::string::npos);
  const std::string accountbytes = qvtest::readfile("server.qvk");
  EXPECT_EQ(accountbytes.size(), size_t(accountheadersize + 3 * accountrecordsize)) << "the account save was lost";
  loadaccounts();
  EXPECT_EQ(numofaccounts, 3);
  EXPECT_EQ(accounts[2].money, 4321);
  EXPECT_EQ(temporariesin(start), std::vector<std::string>{}) << "in the start folder";
  EXPECT_EQ(temporariesin(savefolder), std::vector<std::string>{}) << "in the save folder";

  numofaccounts = 0;
  memcpy(savefolder, savedfolder, sizeof savedfolder);
}

}  // namespace
