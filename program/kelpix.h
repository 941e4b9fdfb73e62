#pragma once
// Entry point of the tool, the command table and the help.
#include <map>
#include <memory>
#include <string>

#include "core/command.h"

// Key -> the one command object of that key, in key order.
extern std::map<std::string, std::unique_ptr<command>> cmd_map;

void command_help();

// Runs one command line; returns the exit code.
int kelpix_main(int argc, char** argv);
