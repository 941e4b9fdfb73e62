#include "containers/command_save.h"

#include <sys/stat.h>

#include <optional>
#include <utility>
#include <vector>

#include "containers/command_saveas.h"
#include "containers/image_file.h"
#include "core/host_file.h"

int command_save::min_params() { return 0; }
int command_save::max_params() { return 0; }

namespace {
// How far -save looks for a free name before it gives up.
constexpr int max_suffix = 999;
}  // namespace

namespace {
// Device and inode of what stands under the name (links not followed).
std::optional<std::pair<unsigned long long, unsigned long long>> file_id(const std::string& name) {
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino));
}
}  // namespace

bool command_save::own(const std::string& name) const {
  auto it = written_.find(name);
  return it != written_.end() && file_id(name) == it->second;
}

void command_save::remember(const std::string& name) {
  if (auto id = file_id(name)) written_[name] = *id;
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
    save_result r;
    if (own(name)) {
      r = save_host_file(name, out.data(), out.size());
    } else {
      const new_file_status st = save_new_host_file(name, out.data(), out.size());
      if (st == new_file_status::taken) continue;
      r.status = st == new_file_status::ok              ? save_status::ok
                 : st == new_file_status::cannot_create ? save_status::cannot_create
                                                        : save_status::write_failed;
    }
    if (report_image_save(name, r)) remember(name);
    return;
  }
  print_line("E : Cannot create file " + last_name);
}

void command_save::help() {
  print_line(" -save");
  print_line("\tSave current image back to file.");
}
