// A child process of a networked test (a client, a relay, a crowd of senders), forked after
// the set-up and driven in lockstep through two pipes: the test's words down `go`, the
// child's bytes back on `done` (one a tick run, say). On every way out of the test its
// pipes are closed and, still running, it is killed and reaped. The pipes close on exec:
// a program the test starts later (a master started again) does not hold them open.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace qvtest {

struct childprocess {
  int go = -1, done = -1;  // the test's ends
  pid_t pid = -1;
  long ran = 0;  // bytes the child sent back

  // Forks; the child runs run(go, done) with its ends of the pipes and must end with
  // _exit (the pipes of the test's other children are still open in it: close them there).
  template <typename Run>
  void start(Run run) {
    int down[2], up[2];
    ASSERT_EQ(pipe2(down, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(up, O_CLOEXEC), 0);
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      close(down[1]);
      close(up[0]);
      run(down[0], up[1]);
      _exit(5);
    }
    close(down[0]);
    close(up[1]);
    go = down[1];
    done = up[0];
    ASSERT_GT(pid, 0);
  }
  bool tell(const void *word, size_t size) { return write(go, word, size) == ssize_t(size); }
  // Reads what the child sends back until `count` bytes have come in all; false when it
  // stopped answering (nothing within waitms, or its end closed).
  bool waitran(long count, int waitms) {
    while (ran < count) {
      char buffer[256];
      pollfd w = {done, POLLIN, 0};
      if (poll(&w, 1, waitms) <= 0) return false;
      const ssize_t got = read(done, buffer, sizeof buffer);
      if (got <= 0) return false;
      ran += got;
    }
    return true;
  }
  // Reads exactly `size` bytes the child sent back (a whole answer); false as above.
  bool receive(void *data, size_t size, int waitms) {
    char *at = static_cast<char *>(data);
    for (size_t left = size; left > 0;) {
      pollfd w = {done, POLLIN, 0};
      if (poll(&w, 1, waitms) <= 0) return false;
      const ssize_t got = read(done, at, left);
      if (got <= 0) return false;
      at += got;
      left -= size_t(got);
      ran += got;
    }
    return true;
  }
  void closepipes() {
    if (go >= 0) close(go);
    if (done >= 0) close(done);
    go = done = -1;
  }
  // The child's wait status once it has ended, -1 when it cannot be waited for.
  int reap() {
    int status = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) status = -1;
    pid = -1;
    return status;
  }
  // Closes the pipes and, still running, kills and reaps the child.
  void stop() {
    closepipes();
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    pid = -1;
  }
  ~childprocess() { stop(); }
};

}  // namespace qvtest
