#include "containers/command_save.h"

#include <sys/stat.h>

#include <vector>

#include "containers/command_saveas.h"
#include "core/host_file.h"

int command_save::min_params() { return 0; }
int command_save::max_params() { return 0; }

namespace {
// How far -save looks for a free name before it gives up.
constexpr int max_suffix = 999;
}  // namespace

bool command_save::own(const std::string& name) const {
  auto it = written_.find(name);
  struct stat st {};
  if (it == written_.end() || ::lstat(name.c_str(), &st) != 0) return false;
  return it->second == std::make_pair(static_cast<unsigned long long>(st.st_dev),
                                      static_cast<unsigned long long>(st.st_ino));
}

void command_save::remember(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) == 0)
    written_[name] = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
}

void command_save::exec(std::list<std::string>) {
  command_saveas saveas;
  // The generated name repeats within a second and across runs: it must not
  // replace a disk that another run saved. Any other name (none, before
  // "-new") goes the way of -saveas.
  if (!last_name.ends_with(".img")) {
    saveas.exec(std::string(last_name));
    return;
  }
  std::vector<unsigned char> out;
  if (!saveas.img_bytes(last_name, out)) return;
  const std::string stem = last_name.substr(0, last_name.size() - 4);
  for (int k = 0; k <= max_suffix; ++k) {
    const std::string name = k == 0 ? last_name : stem + "_" + std::to_string(k) + ".img";
    new_file_status st;
    std::string reason;
    if (own(name)) {
      const save_result r = save_host_file(name, out.data(), out.size());
      reason = r.reason();
      st = r.status == save_status::ok              ? new_file_status::ok
           : r.status == save_status::cannot_create ? new_file_status::cannot_create
                                                    : new_file_status::write_failed;
    } else {
      st = save_new_host_file(name, out.data(), out.size());
    }
    switch (st) {
      case new_file_status::ok:
        remember(name);
        print_line("o : current image saved as " + name);
        return;
      case new_file_status::taken:
        continue;
      case new_file_status::cannot_create:
        print_line("E : Cannot create file " + name);
        return;
      case new_file_status::write_failed:
        print_line("E : cannot write file " + name + reason);
        return;
    }
  }
  print_line("E : Cannot create file " + last_name);
}

void command_save::help() {
  print_line(" -save");
  print_line("\tSave current image back to file.");
}
