/*
 * Creates an empty disk of a named format. start_disk clears the disk, then the side and rename
 * commands write the volume header on each side and print their own lines before the final one.
 * The system area is copied from tos2a, or zeroed when the format has none. A time-stamped name
 * goes into last_name for a later -save.
 */
#include "containers/command_new.h"

#include <cstring>
#include <ctime>

#include "containers/command_rename.h"
#include "containers/command_side.h"
#include "containers/image_file.h"

int command_new::min_params() { return 1; }
int command_new::max_params() { return 1; }

void command_new::exec(std::list<std::string> params) {
  const std::string format = params.front();
  const img_format* row = format_named(format);
  if (!row) {
    print_line("E : Unknown format " + format);
    return;
  }
  start_disk(*row);

  command_side side;
  command_rename rename;
  std::string size_text;
  // Side 1 is named first so that side 0 is current when the command ends. The size is shown per
  // side: a size of 327680 bytes gives "2*160".
  if (current_format.sides != 0) {
    side.exec(1);
    rename.exec(initial_name);
    size_text = "2*" + std::to_string(current_format.size / 2048);
  } else {
    size_text = std::to_string(current_format.size / 1024);
  }
  side.exec(0);
  rename.exec(initial_name);

  if (current_format.system != 0) {
    std::memcpy(tos2ext, tos2a, sizeof tos2ext);
    // Byte 14 of the system area marks a disk of 4096-byte units.
    if (current_format.au_size == 4096) tos2ext[14] = 1;
  } else {
    std::memset(tos2ext, 0, sizeof tos2ext);
  }

  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32] = {};
  // The stamp has one-second resolution, so two -new in the same second give the same name; -save
  // adds numbered suffixes for that case.
  std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
  last_name = "diskimage_" + current_format.name + stamp + ".img";

  print_line("o : created empty image (format: " + current_format.name + ", size: " + size_text +
             "kB, name: " + initial_name + ")");
}

void command_new::help() {
  std::string line = " -new <";
  for (std::size_t i = 0; i < format_list.size(); ++i) {
    if (i) line += " | ";
    line += format_list[i].name;
  }
  print_line(line + ">");
  print_line("\tCreate new image.");
}
