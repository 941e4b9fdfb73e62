#include "support/e2e.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

const std::string banner = "\nKELPIX. v0.1.2\n\n";

run_result run_kelpix(const std::vector<std::string>& args,
                      const std::map<std::string, std::string>& inputs) {
  const temp_dir tmp;
  const fs::path work = tmp.path / "work";
  fs::create_directory(work);
  for (const auto& [name, data] : inputs) tmp.write("work/" + name, data);
  const fs::path out_path = tmp.path / "stdout";
  const fs::path err_path = tmp.path / "stderr";

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int n = open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0 || chdir(work.c_str()) != 0) _exit(127);
    dup2(n, 0);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<char*> argv;
    std::string bin = KELPIX_BIN;
    argv.push_back(bin.data());
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);

  run_result r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(out_path);
  r.err = slurp(err_path);
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    std::string rel = fs::relative(entry.path(), work).string();
    if (entry.is_directory())
      r.folders.push_back(rel);
    else if (entry.is_regular_file())
      r.files[rel] = slurp(entry.path());
  }
  return r;
}
