#include "commands/export_files.h"

#include <cstddef>
#include <variant>
#include <vector>

#include "host/file.h"

namespace {
// A file as the clash line names it: N:name, or the name alone in the root.
std::string qualified_name(const tos_file& f) {
  return f.parentID != 0 ? std::to_string(f.parentID) + ":" + f.name : f.name;
}

// A file kept for the export's one write: its entry in the batch and the
// names its line gives.
struct kept_file {
  std::size_t entry = 0;
  std::string tos_name, name_to;
};

// An export in progress: its files kept for one batch, and its lines kept
// in the order of the files, until the batch is written.
class export_sink final : public read_sink {
 public:
  void line(const std::string& text) override { items_.emplace_back(text); }

  void file(const tos_file& f, const std::string& name_to, const std::string& data) override {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Two files of one export never share a host file, whether by name, by a
    // link or as hard links of one file.
    if (auto holder = batch_.add(name_to, std::vector<unsigned char>(bytes, bytes + data.size()))) {
      line("E : File " + quoted(qualified_name(f)) + " not saved: " + shown(name_to) + " already holds file " +
           quoted(written_[*holder]) + ".");
      return;
    }
    written_.push_back(qualified_name(f));
    items_.emplace_back(kept_file{batch_.size() - 1, f.name, name_to});
  }

  // Writes the kept files and prints every line in order.
  void finish() {
    const std::vector<save_result> results = batch_.commit();
    for (const auto& item : items_) {
      if (const auto* kept = std::get_if<kept_file>(&item))
        print_line(read_result_line(results[kept->entry], kept->tos_name, kept->name_to));
      else
        print_line(std::get<std::string>(item));
    }
  }

 private:
  host_file_batch batch_;
  std::vector<std::string> written_;  // the file of each batch entry, as N:name
  std::vector<std::variant<std::string, kept_file>> items_;
};
}  // namespace

std::string export_path(const std::string& folder, const tos_file& f) {
  std::string name = f.name;
  command::tos_to_os(name);
  if (f.parentID != 0) name = std::to_string(f.parentID) + "_" + name;
  return folder + "/" + name;
}

void export_files(const std::list<std::string>& params, const std::list<tos_file>& files, const file_writer& write) {
  std::string folder = ".";
  if (!params.empty()) {
    folder = params.front();
    if (const save_result made = host_make_folder(folder); made.status != save_status::ok) {
      // Only a failed flush says why; the folder made is gone again.
      print_line("E : cannot create folder " + folder + (made.status == save_status::write_failed ? made.reason() : ""));
      return;
    }
  }
  export_sink to;
  for (const tos_file& f : files) write(f, export_path(folder, f), to);
  to.finish();
  print_line("O : all files exported to  folder '" + folder + "'");
}
