/*
 * Runs the built binary as a child process and collects its exit code, stderr, stdout and, for
 * run_kelpix, the folder it leaves behind. run_kelpix writes the inputs into a fresh work folder,
 * calls run_kelpix_in and then walks that folder. run_kelpix_in forks. The child points stdin at
 * /dev/null, stderr at a file and stdout where run_report says, applies the limits, umask, signal
 * mask, environment and wrapper, then execs. The parent polls the child, resumes it after each
 * stop, drains a read report, and kills the child after 30 s.
 */
#include "support/e2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

const std::string banner = "\nKELPIX. v0.1.2\n\n";

void expect_files(const run_result& r, const files_t& inputs, const files_t& made) {
  files_t want = inputs;
  // An entry in made replaces the input of the same name, so a file the run rewrote is expected
  // with its new bytes.
  for (const auto& [name, data] : made) want[name] = data;
  // The count check, together with every wanted name being found, rules out any extra file.
  ASSERT_EQ(r.files.size(), want.size());
  for (const auto& [name, data] : want) {
    auto it = r.files.find(name);
    ASSERT_NE(it, r.files.end()) << name << " missing";
    EXPECT_TRUE(it->second == data) << name << " differs";
  }
}

namespace {
// The two ends of a report that goes through a pipe or a terminal: the
// binary writes to the one, the test reads the other.
struct report_ends {
  int read = -1, write = -1;
};

report_ends open_report(run_report rep) {
  report_ends e;
  // Both cases use a pipe; for broken_pipe the parent closes the read end after the fork.
  if (rep == run_report::broken_pipe || rep == run_report::pipe) {
    int fd[2];
    if (::pipe(fd) != 0) throw std::runtime_error("pipe failed");
    e = {fd[0], fd[1]};
  } else if (rep == run_report::terminal) {
    // The test reads the master; the slave becomes the binary's stdout. With file or closed, both
    // ends stay -1.
    e.read = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (e.read < 0 || ::grantpt(e.read) != 0 || ::unlockpt(e.read) != 0) throw std::runtime_error("no pseudo-terminal");
    const char* slave = ::ptsname(e.read);
    // O_NOCTTY keeps the slave from becoming the test process's controlling terminal.
    e.write = slave ? ::open(slave, O_RDWR | O_NOCTTY) : -1;
    termios t{};
    if (e.write < 0 || ::tcgetattr(e.write, &t) != 0) throw std::runtime_error("no pseudo-terminal slave");
    // No "\n" made "\r\n": the master reads the bytes the binary wrote.
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(e.write, TCSANOW, &t) != 0) throw std::runtime_error("terminal mode not set");
  }
  return e;
}

// What fd holds now; false once it has ended (end of file, or the error of
// a terminal whose other side is closed).
bool read_some(int fd, std::string& out) {
  char buf[4096];
  const ssize_t n = ::read(fd, buf, sizeof buf);
  // 0 is end of file; -1 covers the EIO a master returns once the slave side is closed.
  if (n <= 0) return false;
  out.append(buf, static_cast<std::size_t>(n));
  return true;
}
}  // namespace

process_result run_kelpix_in(const fs::path& dir, const std::vector<std::string>& args, const run_options& opt) {
  const run_report rep = opt.rep;
  // The report goes to files of this run alone, outside the folder checked.
  const temp_dir streams;
  const fs::path out_path = streams.path / "stdout";
  const fs::path err_path = streams.path / "stderr";
  report_ends ends = open_report(rep);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // Any setup failure in the child shows as exit code 127.
    if (err < 0 || in < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(err, 2);
    if (rep == run_report::file) {
      int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0) ::_exit(127);
      ::dup2(o, 1);
      ::close(o);
    } else if (rep == run_report::closed) {
      ::close(1);
    } else {
      ::close(ends.read);
      ::dup2(ends.write, 1);
      ::close(ends.write);
    }
    ::close(err);
    ::close(in);
    // Soft and hard limits are both set, so the binary cannot raise them; RLIM_INFINITY leaves a
    // limit as inherited.
    for (auto [res, value] : {std::pair{RLIMIT_FSIZE, opt.fsize_limit}, std::pair{RLIMIT_NOFILE, opt.nofile_limit}}) {
      rlimit lim{value, value};
      if (value != RLIM_INFINITY && ::setrlimit(res, &lim) != 0) ::_exit(127);
    }
    if (opt.umask) ::umask(*opt.umask);
    sigset_t blocked;
    sigemptyset(&blocked);
    // The mask survives exec, so the binary starts with these signals blocked.
    for (int sig : opt.blocked_signals) sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    for (const std::string& e : opt.env) {
      // An entry without '=' sets the variable to the empty string; existing values are
      // overwritten.
      const std::size_t eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), eq == std::string::npos ? "" : e.c_str() + eq + 1, 1);
    }
    // argv is built as wrapper, then setpriv, then the binary and its args; execvp looks argv[0]
    // up on PATH.
    std::vector<std::string> argv_s = opt.wrapper;
    if (opt.who == run_as::nobody)
      argv_s.insert(argv_s.end(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv_s.push_back(KELPIX_BIN);
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent drops its write end, so the read end reaches end of file once the child's copy
  // closes.
  if (ends.write >= 0) ::close(ends.write);
  // With no reader left, the binary's writes to stdout hit a broken pipe.
  if (rep == run_report::broken_pipe) {
    // Nobody reads the report.
    ::close(ends.read);
    ends.read = -1;
  }
  process_result r;
  bool reading = ends.read >= 0;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // WUNTRACED reports stops as well as exits; WNOHANG keeps the loop free to drain the report
    // and watch the deadline.
    const pid_t got = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) {
      if (opt.on_stop) opt.on_stop();
      ::kill(pid, SIGCONT);
      continue;
    }
    // A nonzero result other than a stop means the child has exited or waitpid failed.
    if (got != 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.blocked = true;
      break;
    }
    // A report that is read is drained as it comes, so a full pipe or
    // terminal never holds the binary up.
    pollfd p{ends.read, POLLIN, 0};
    // The poll waits at most 2 ms; when nothing is read, a 2 ms sleep keeps the loop from
    // spinning.
    if (reading && ::poll(&p, 1, 2) > 0)
      reading = read_some(ends.read, r.out);
    else if (!reading)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A signal death maps to 128 plus its number, as a shell reports it; SIGKILL gives 137.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (rep == run_report::file) r.out = slurp(out_path);
  if (ends.read >= 0) {
    // The binary is gone: the rest, up to the end.
    while (reading && read_some(ends.read, r.out)) {
    }
    ::close(ends.read);
  }
  r.err = slurp(err_path);
  return r;
}

run_result run_kelpix(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& inputs) {
  const temp_dir tmp;
  const fs::path work = tmp.path / "work";
  fs::create_directory(work);
  for (const auto& [name, data] : inputs) tmp.write("work/" + name, data);

  const process_result p = run_kelpix_in(work, args);
  run_result r;
  r.code = p.code;
  r.out = p.out;
  r.err = p.err;
  // Folders and regular files are recorded by path relative to work; other entry types are left
  // out.
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    std::string rel = fs::relative(entry.path(), work).string();
    if (entry.is_directory())
      r.folders.push_back(rel);
    else if (entry.is_regular_file())
      r.files[rel] = slurp(entry.path());
  }
  return r;
}
