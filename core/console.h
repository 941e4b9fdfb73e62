#pragma once
// Console output and text helpers that need nothing of the tool: the disk
// model prints its refusals through them as every command does.
#include <cstddef>
#include <string>

// One line per call, ended and flushed at once.
void print_line(const std::string& line);
void print_err_line(const std::string& line);

// Formatting without stream state: right-aligned decimal and zero-filled
// lower-case hexadecimal.
std::string dec(long long value, std::size_t width = 0);
std::string hex(unsigned long long value, std::size_t width);
std::string pad_left(const std::string& s, std::size_t width, char fill = ' ');
std::string pad_right(const std::string& s, std::size_t width, char fill = ' ');

// ASCII case in place: only a..z and A..Z change, whatever the locale.
void ascii_upcase(std::string& s);
void ascii_lowcase(std::string& s);

// A name as the report frames it: «name» (UTF-8 guillemets).
std::string quoted(const std::string& name);
