#include "containers/command_save.h"

#include <vector>

#include "containers/command_saveas.h"
#include "containers/image_file.h"

int command_save::min_params() { return 0; }
int command_save::max_params() { return 0; }

namespace {
// How far -save looks for a free name before it gives up.
constexpr int max_suffix = 999;
}  // namespace

void command_save::exec(std::list<std::string>) {
  command_saveas saveas;
  // The generated name repeats within a second and across runs: it must not
  // replace a disk that another run, or another disk of this run, saved. Any other name (none, before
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
    auto mine = written_.find(name);
    if (mine != written_.end() && mine->second.disk != disk_number) continue;  // an earlier disk's
    const save_result r = mine != written_.end() ? save_own_host_file(name, out.data(), out.size(), mine->second.file)
                                                 : save_new_host_file(name, out.data(), out.size());
    if (r.status == save_status::taken) continue;
    if (report_image_save(name, r)) written_[name] = saved_disk{disk_number, own_file{r.written, out}};
    return;
  }
  print_line("E : Cannot create file " + last_name);
}

void command_save::help() {
  print_line(" -save");
  print_line("\tSave current image back to file.");
}
