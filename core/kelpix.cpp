/*
 * Maps each command word to its command object and runs the command line through them. Every
 * argument is checked first; then each command runs with the plain arguments that follow it, up to
 * the next command word. Help walks the map in key order. The objects are released at the end of a
 * run and rebuilt at the start of the next.
 */
#include "core/kelpix.h"

#include <list>
#include <vector>

#include "containers/command_new.h"
#include "containers/command_open.h"
#include "containers/command_rename.h"
#include "containers/command_save.h"
#include "containers/command_saveas.h"
#include "containers/command_side.h"
#include "core/command_info.h"

namespace {

std::map<std::string, std::unique_ptr<command>> build_cmd_map() {
  std::map<std::string, std::unique_ptr<command>> m;
  m["-info"] = std::make_unique<command_info>();
  m["-new"] = std::make_unique<command_new>();
  m["-open"] = std::make_unique<command_open>();
  m["-rename"] = std::make_unique<command_rename>();
  m["-save"] = std::make_unique<command_save>();
  m["-saveas"] = std::make_unique<command_saveas>();
  m["-side"] = std::make_unique<command_side>();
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

int kelpix_main(int argc, char** argv) {
  // The objects are destroyed at the end of a run; a later run in the same
  // process (tests, fuzzing) gets fresh ones.
  for (auto& [key, cmd] : cmd_map)
    if (!cmd) {
      cmd_map = build_cmd_map();
      break;
    }

  print_err_line("");
  print_err_line("KELPIX. v0.1.2");
  print_err_line("");
  if (argc < 2) {
    command_help();
    return 1;
  }

  int code = 0;
  bool help = false;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-help") {
      help = true;
      continue;
    }
    // One unknown command word anywhere ends the run with code 2 before any command runs; a lone
    // "-" counts as unknown.
    if (!a.empty() && a[0] == '-' && cmd_map.find(a) == cmd_map.end()) {
      print_err_line("Unknown command : " + a);
      code = 2;
    }
    args.push_back(std::move(a));
  }
  if (help) command_help();
  if (code != 0) return code;

  std::string cmd;
  std::list<std::string> pars;
  auto run_pending = [&]() {
    // Plain arguments before the first command word are gathered, then dropped by the clear at
    // that word.
    if (cmd.empty()) return;
    print_line("C : " + cmd.substr(1));
    // The check above keeps cmd among the map's keys, so this finds its object instead of
    // inserting an empty one.
    cmd_map[cmd]->process(pars);
  };
  for (std::string& a : args) {
    if (a.empty() || a[0] != '-') {
      pars.push_back(a);
      continue;
    }
    run_pending();
    cmd = a;
    pars.clear();
  }
  run_pending();

  print_line("");
  for (auto& [key, c] : cmd_map) c.reset();
  return code;
}
