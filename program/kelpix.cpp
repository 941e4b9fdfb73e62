#include "program/kelpix.h"

#include <list>
#include <vector>

#include "commands/command_delete.h"
#include "commands/command_export.h"
#include "commands/command_import.h"
#include "commands/command_list.h"
#include "commands/command_mkdir.h"
#include "commands/command_move.h"
#include "commands/command_read.h"
#include "commands/command_sexport.h"
#include "commands/command_sread.h"
#include "commands/command_write.h"
#include "containers/command_dskscan.h"
#include "containers/command_new.h"
#include "containers/command_open.h"
#include "containers/command_rename.h"
#include "containers/command_save.h"
#include "containers/command_saveas.h"
#include "containers/command_side.h"
#include "core/catalogue.h"

namespace {

std::map<std::string, std::unique_ptr<command>> build_cmd_map() {
  std::map<std::string, std::unique_ptr<command>> m;
  m["-delete"] = std::make_unique<command_delete>();
  m["-dskscan"] = std::make_unique<command_dskscan>();
  m["-export"] = std::make_unique<command_export>();
  m["-import"] = std::make_unique<command_import>();
  m["-info"] = std::make_unique<command_info>();
  m["-list"] = std::make_unique<command_list>();
  m["-mkdir"] = std::make_unique<command_mkdir>();
  m["-move"] = std::make_unique<command_move>();
  m["-new"] = std::make_unique<command_new>();
  m["-open"] = std::make_unique<command_open>();
  m["-read"] = std::make_unique<command_read>();
  m["-rename"] = std::make_unique<command_rename>();
  m["-save"] = std::make_unique<command_save>();
  m["-saveas"] = std::make_unique<command_saveas>();
  m["-sexport"] = std::make_unique<command_sexport>();
  m["-side"] = std::make_unique<command_side>();
  m["-sread"] = std::make_unique<command_sread>();
  m["-write"] = std::make_unique<command_write>();
  return m;
}

}  // namespace

std::map<std::string, std::unique_ptr<command>> cmd_map = build_cmd_map();

void command_help() {
  print_line("help : ");
  print_line("");
  for (auto& [key, cmd] : cmd_map) {
    cmd->help();
    print_line("");
  }
}

namespace {

// A run starts from the start values, with a command object for each key:
// the end of an earlier run in this process (tests, fuzzing) destroyed them.
void begin_run() {
  command::prepare_run_state();
  for (auto& [key, cmd] : cmd_map)
    if (!cmd) {
      cmd_map = build_cmd_map();
      break;
    }
}

// The objects go with the run that used them; the table keeps its keys.
void end_run() {
  for (auto& [key, cmd] : cmd_map) cmd.reset();
}

void print_banner() {
  print_err_line("");
  print_err_line("KELPIX. v0.1.2");
  print_err_line("");
}

// The arguments without "-help"; every argument that looks like a key and is
// none is reported.
struct scanned_args {
  std::vector<std::string> args;
  bool help = false;
  bool unknown_key = false;
};

scanned_args scan_args(int argc, char** argv) {
  scanned_args s;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-help") {
      s.help = true;
      continue;
    }
    if (!a.empty() && a[0] == '-' && cmd_map.find(a) == cmd_map.end()) {
      print_err_line("Unknown command : " + a);
      s.unknown_key = true;
    }
    s.args.push_back(std::move(a));
  }
  return s;
}

// Each key with the parameters after it; parameters before the first key
// belong to no group.
void run_groups(const std::vector<std::string>& args) {
  std::string cmd;
  std::list<std::string> pars;
  auto run_pending = [&]() {
    if (cmd.empty()) return;
    print_line("C : " + cmd.substr(1));
    cmd_map[cmd]->process(pars);
  };
  for (const std::string& a : args) {
    if (a.empty() || a[0] != '-') {
      pars.push_back(a);
      continue;
    }
    run_pending();
    cmd = a;
    pars.clear();
  }
  run_pending();
}

}  // namespace

int kelpix_main(int argc, char** argv) {
  begin_run();
  print_banner();
  if (argc < 2) {
    command_help();
    return 1;
  }
  const scanned_args s = scan_args(argc, argv);
  if (s.help) command_help();
  if (s.unknown_key) return 2;
  run_groups(s.args);
  print_line("");
  end_run();
  return 0;
}
