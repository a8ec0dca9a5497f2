// The qvmaster program as a child process of a test, on ports the system chooses: started
// with the given extra options, its UDP and web ports read from the line it prints, and
// stopped (by its process id) when the record goes. Its secret file is the one given or,
// without one, a file in a folder of its own that goes with the record.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qvtest {

class qvmasterchild {
 public:
  // program: the qvmaster executable; forget: its --forget seconds, null for its default;
  // secret: its --secret file, null for a file of its own; udpport: its UDP port, 0 for one
  // the system chooses (a master started again where the last one ran takes its port);
  // address: its --address, null for none.
  explicit qvmasterchild(const char *program, const char *forget = nullptr, const char *secret = nullptr,
                         int udpport = 0, const char *address = nullptr) {
    if (secret) {
      secret_ = secret;
    } else {
      char folder[] = "/tmp/qvmasterchildXXXXXX";
      if (!mkdtemp(folder)) return;
      folder_ = folder;
      secret_ = folder_ + "/qvmaster.secret";
    }
    int pipes[2];
    if (pipe(pipes) != 0) return;
    const std::string udp = std::to_string(udpport);
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipes[1], 1);
      close(pipes[0]);
      const char *args[12] = {"qvmaster", "--udp", udp.c_str(), "--http", "0", "--secret", secret_.c_str()};
      int n = 7;
      if (forget) {
        args[n++] = "--forget";
        args[n++] = forget;
      }
      if (address) {
        args[n++] = "--address";
        args[n++] = address;
      }
      args[n] = nullptr;
      execv(program, const_cast<char *const *>(args));
      _exit(127);
    }
    close(pipes[1]);
    FILE *out = fdopen(pipes[0], "r");
    if (!out) return;
    if (fscanf(out, "qvmaster udp %d http %d", &udpport_, &httpport_) != 2) udpport_ = httpport_ = 0;
    fclose(out);
  }
  ~qvmasterchild() {
    stop();
    if (!folder_.empty()) {
      unlink(secret_.c_str());
      rmdir(folder_.c_str());
    }
  }
  qvmasterchild(const qvmasterchild &) = delete;
  qvmasterchild &operator=(const qvmasterchild &) = delete;
  // 0 when the program did not start or report its ports.
  int udpport() const { return udpport_; }
  int httpport() const { return httpport_; }
  const std::string &secretpath() const { return secret_; }
  pid_t pid() const { return pid_; }
  // Stops the program; its wait status (-1 when it was not running).
  int stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int udpport_ = 0, httpport_ = 0;
  std::string folder_, secret_;
};

}  // namespace qvtest
