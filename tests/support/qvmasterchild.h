// The qvmaster program as a child process of a test, on ports the system chooses: started
// with the given extra options, its UDP and web ports read from the line it prints, and
// stopped (by its process id) when the record goes.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace qvtest {

class qvmasterchild {
 public:
  // program: the qvmaster executable; forget: its --forget seconds, null for its default.
  explicit qvmasterchild(const char *program, const char *forget = nullptr) {
    int pipes[2];
    if (pipe(pipes) != 0) return;
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipes[1], 1);
      close(pipes[0]);
      if (forget)
        execl(program, "qvmaster", "--udp", "0", "--http", "0", "--forget", forget, (char *)nullptr);
      else
        execl(program, "qvmaster", "--udp", "0", "--http", "0", (char *)nullptr);
      _exit(127);
    }
    close(pipes[1]);
    FILE *out = fdopen(pipes[0], "r");
    if (!out) return;
    if (fscanf(out, "qvmaster udp %d http %d", &udpport_, &httpport_) != 2) udpport_ = httpport_ = 0;
    fclose(out);
  }
  ~qvmasterchild() { stop(); }
  // 0 when the program did not start or report its ports.
  int udpport() const { return udpport_; }
  int httpport() const { return httpport_; }
  // Stops the program; its exit status (-1 when it was not running).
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
};

}  // namespace qvtest
