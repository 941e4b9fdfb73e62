#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "program/kelpix.h"

namespace {

// A closed standard stream gets /dev/null, so no file the run opens can take
// its place; a closed reader of the report (SIGPIPE) or a file-size limit
// (SIGXFSZ) turns into a failed write, not a killed run.
void prepare_host_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (n >= 0 && n != fd) {
      ::dup2(n, fd);
      ::close(n);
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace

int main(int argc, char** argv) {
  prepare_host_process();
  return kelpix_main(argc, argv);
}
