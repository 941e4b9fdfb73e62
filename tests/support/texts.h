#pragma once
// Output texts that several tests expect.
#include <ctime>
#include <map>
#include <string>
#include <vector>

// The guillemets that frame names in many messages.
inline const std::string laquo = "\xC2\xAB", raquo = "\xC2\xBB";

// The two lines that head every "-list".
inline const std::string list_head =
    "name\t\t   size\t   type\t  start\t length\tvarsize\t   readonly  hidden\n" + std::string(75, '=') + "\n";

// The report of these lines, each ended by a newline.
inline std::string out_of(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The lines of "-export out" for these files of the root folder (display
// name, bytes, in list order); adds the host files it writes to made.
template <class Files>
std::string exported(const Files& files, std::map<std::string, std::string>& made) {
  std::string lines = "C : export\n";
  for (const auto& [name, data] : files) {
    lines += "o : File " + name + " saved as out/" + name + "\n";
    made["out/" + name] = data;
  }
  return lines + "O : all files exported to  folder 'out'\n";
}

// The name -save generates after "-new tos140" at time t, without ".img".
inline std::string save_stem(std::time_t t) {
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", std::localtime(&t));
  return std::string("diskimage_tos140_") + buf;
}
