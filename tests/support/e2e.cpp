#include "support/e2e.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

const std::string banner = "\nKELPIX. v0.1.2\n\n";

void expect_files(const run_result& r, const files_t& inputs, const files_t& made) {
  files_t want = inputs;
  for (const auto& [name, data] : made) want[name] = data;
  ASSERT_EQ(r.files.size(), want.size());
  for (const auto& [name, data] : want) {
    auto it = r.files.find(name);
    ASSERT_NE(it, r.files.end()) << name << " missing";
    EXPECT_TRUE(it->second == data) << name << " differs";
  }
}

process_result run_kelpix_in(const fs::path& dir, const std::vector<std::string>& args, const run_options& opt) {
  const run_report rep = opt.rep;
  // The report goes to files of this run alone, outside the folder checked.
  const temp_dir streams;
  const fs::path out_path = streams.path / "stdout";
  const fs::path err_path = streams.path / "stderr";
  int pipe_fd[2] = {-1, -1};
  if (rep == run_report::broken_pipe && ::pipe(pipe_fd) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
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
      ::close(pipe_fd[0]);
      ::dup2(pipe_fd[1], 1);
      ::close(pipe_fd[1]);
    }
    ::close(err);
    ::close(in);
    for (auto [res, value] : {std::pair{RLIMIT_FSIZE, opt.fsize_limit}, std::pair{RLIMIT_NOFILE, opt.nofile_limit}}) {
      rlimit lim{value, value};
      if (value != RLIM_INFINITY && ::setrlimit(res, &lim) != 0) ::_exit(127);
    }
    if (opt.umask) ::umask(*opt.umask);
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : opt.blocked_signals) sigaddset(&blocked, sig);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    for (const std::string& e : opt.env) {
      const std::size_t eq = e.find('=');
      ::setenv(e.substr(0, eq).c_str(), eq == std::string::npos ? "" : e.c_str() + eq + 1, 1);
    }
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
  if (rep == run_report::broken_pipe) {
    // Nobody reads the report.
    ::close(pipe_fd[0]);
    ::close(pipe_fd[1]);
  }
  process_result r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (got == pid && WIFSTOPPED(status)) {
      if (opt.on_stop) opt.on_stop();
      ::kill(pid, SIGCONT);
      continue;
    }
    if (got != 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      r.blocked = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (rep == run_report::file) r.out = slurp(out_path);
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
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    std::string rel = fs::relative(entry.path(), work).string();
    if (entry.is_directory())
      r.folders.push_back(rel);
    else if (entry.is_regular_file())
      r.files[rel] = slurp(entry.path());
  }
  return r;
}
