#pragma once
// Base of every command, the state shared by all commands of one run, and the
// conversions between host names, TOS names and internal (catalogue) keys.
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/img_format.h"
#include "core/tos_image.h"

class command {
 public:
  virtual int min_params();
  virtual int max_params();
  virtual void exec(std::list<std::string> params);
  virtual void help();
  virtual ~command();

  // Checks the parameter count and runs exec, or prints the count message.
  void process(std::list<std::string> params);

  // String helpers and name conversions. They touch no state, so they are
  // static: usable from every command and from tests alike.
  static std::string rtrim(std::string s);
  static void upcase(std::string& s);
  static void lowcase(std::string& s);
  static void replace_all(std::string& str, const std::string& from, const std::string& to);
  static void tos_to_os(std::string& s);
  static void os_to_tos(std::string& s);
  // Typed text [N:]name[.ext] to the 12-byte key; nullopt when the folder
  // prefix is refused (no digit, outside int32, outside 0..15).
  static std::optional<std::string> os_to_internal(std::string name);
  // Same conversion into dir; false (dir untouched) on a refused prefix.
  static bool os_to_internal(std::string os, std::string& dir);
  // The same for a name a command takes in: false after its "E : " line.
  static bool typed_key(const std::string& typed, std::string& key);

  // Decimal text to int as strtol reads it: leading white space, one sign,
  // at least one digit, stops at the first non-digit; nullopt without a digit
  // or outside the signed 32-bit range.
  static std::optional<int> parse_int(const std::string& s);

  // Shared state of one run.
  static const unsigned char tos2a[16384];
  static unsigned char tos2ext[16384];
  static const std::string initial_name;
  static std::string last_name;
  // Which disk of the run is in memory: each "-new" and each "-open" that
  // loads a disk starts another; 0 before the first.
  static unsigned long disk_number;
  static const std::vector<img_format>& format_list;  // the rows of disk_formats()
  static img_format current_format;
  static int current_side;
  static tos_image image;

  // Puts back the start value of everything a run changes: the disk image,
  // the current format, the system area, the side, the name -save writes to.
  static void reset_run_state();
  // Called by the entry point as a run begins: a process that has run a
  // command line before (tests, fuzzing) gets the start values back. A caller
  // that reset the state itself and then set up a disk keeps that disk.
  static void prepare_run_state();

 private:
  static bool run_state_changed;
};

// Shared wording for typed text that cannot be converted.
std::string msg_bad_folder_prefix(const std::string& typed);  // "E : invalid folder number in «x» (0 to 15)."
std::string msg_bad_number(const std::string& typed);         // "E : not a number «x»."
