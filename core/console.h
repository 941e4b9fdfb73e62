#pragma once
// Console output and text helpers that need nothing of the tool: the disk
// model prints its refusals through them as every command does.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One line per call, ended and flushed at once.
void print_line(const std::string& line);
void print_err_line(const std::string& line);

// Formatting without stream state: right-aligned decimal and zero-filled
// lower-case hexadecimal.
std::string dec(long long value, std::size_t width = 0);
std::string hex(unsigned long long value, std::size_t width);
std::string pad_left(const std::string& s, std::size_t width, char fill = ' ');
std::string pad_right(const std::string& s, std::size_t width, char fill = ' ');

// Numbers as runs: each run of consecutive numbers n, n+1, ..., m as "n-m"
// (a number that starts no run alone), each number as show writes it, the
// runs joined by sep.
std::string number_runs(const std::vector<int>& numbers, const std::function<std::string(int)>& show,
                        const std::string& sep);

// ASCII case in place: only a..z and A..Z change, whatever the locale.
void ascii_upcase(std::string& s);
void ascii_lowcase(std::string& s);

// A name as the report frames it: «name» (UTF-8 guillemets), the name as
// shown gives it.
std::string quoted(const std::string& name);

// A name with every byte that a terminal takes as a control as '?': 0x00 to
// 0x1F, 0x7F, 0x80 to 0x9F outside a valid UTF-8 sequence, and both bytes of
// a C1 control written as UTF-8 (C2 80 to C2 9F), which a UTF-8 terminal
// obeys as the lone byte. Every other valid UTF-8 sequence stays whole; the
// length never changes, so columns padded after it stay where they were.
std::string tamed(const std::string& name);
// A name from outside (a disk, a tape, a DSK header, a host folder) as it
// enters a line on standard output: tamed when that is a terminal, byte for
// byte otherwise (a pipe or a file).
std::string shown(const std::string& name);
