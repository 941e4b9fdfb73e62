/*
 * Defines the state that all commands share over one run, the parameter check that runs a command,
 * and the conversions between host text, TOS names and 12-byte catalogue keys. prepare_run_state
 * resets that state only from the second call on, so the first run keeps what static
 * initialisation made. process checks the count against min_params and max_params before exec is
 * called. os_to_internal turns typed [N:]name[.ext] into one parent byte, eight name bytes and
 * three extension bytes, using the same character replacements as os_to_tos.
 */
#include "core/command.h"

#include <climits>
#include <cstring>

// Static members; the order here is the order of construction.
const std::vector<img_format>& command::format_list = disk_formats();
const std::string command::initial_name = "ANEWDISK";
img_format command::current_format;
tos_image command::image{tos_image::already_zero};  // static storage starts zeroed
std::string command::last_name;
unsigned long command::disk_number = 0;
unsigned char command::tos2ext[16384] = {};
int command::current_side = 0;
bool command::run_state_changed = false;

void command::reset_run_state() {
  current_format = img_format{};
  image.reset();
  last_name.clear();
  disk_number = 0;
  std::memset(tos2ext, 0, sizeof tos2ext);
  current_side = 0;
  run_state_changed = false;
}

void command::prepare_run_state() {
  // The first run finds the start values that static initialisation made,
  // and leaves the untouched disk buffer unwritten.
  if (run_state_changed) reset_run_state();
  run_state_changed = true;
}

int command::min_params() { return 0; }
int command::max_params() { return 0; }
void command::exec(std::list<std::string>) {}
void command::help() {}
command::~command() = default;

void command::process(std::list<std::string> params) {
  const long count = static_cast<long>(params.size());
  // The range is inclusive; the base returns 0 for both, so a command that overrides neither takes
  // no parameters.
  if (min_params() <= count && count <= max_params()) {
    exec(params);
    return;
  }
  // Example: min 1, max 2, three given: "requires 1 to 2 parameter(s). Got 3."
  std::string nums = std::to_string(min_params());
  if (min_params() != max_params()) nums += " to " + std::to_string(max_params());
  print_line("E : this command requires " + nums + " parameter(s). Got " + std::to_string(count) +
             ". Skipped.");
}

// ---------------------------------------------------------------------------
// Strings and names

std::string command::rtrim(std::string s) {
  // Only blanks are trimmed, not tabs; an empty string comes back unchanged.
  std::size_t last = s.find_last_not_of(' ');
  if (last == std::string::npos) return s;  // blanks only stay as they are
  s.erase(last + 1);
  return s;
}

void command::upcase(std::string& s) { ascii_upcase(s); }
void command::lowcase(std::string& s) { ascii_lowcase(s); }

void command::replace_all(std::string& str, const std::string& from, const std::string& to) {
  // An empty from matches at every position, and with an empty to the loop below would never
  // advance.
  if (from.empty()) return;
  std::size_t pos = 0;
  while ((pos = str.find(from, pos)) != std::string::npos) {
    str.replace(pos, from.size(), to);
    // The search resumes after the inserted text, so a to that contains from is not replaced
    // again: "a" to "aa" on "aa" gives "aaaa".
    pos += to.size();
  }
}

void command::tos_to_os(std::string& s) {
  // host_to_tos_chars maps these three replacements back.
  replace_all(s, "*", "+");
  replace_all(s, "/", "\xE2\x95\xB1");
  replace_all(s, "`", "\xC2\xA3");
  lowcase(s);
}

namespace {
// Steps shared by os_to_tos and os_to_internal: replacements and upper case.
void host_to_tos_chars(std::string& s) {
  // Undoes tos_to_os's replacements, maps two more byte sequences to '`' as well, turns ':' into
  // '=', and upper-cases last.
  command::replace_all(s, "+", "*");
  command::replace_all(s, "\xE2\x95\xB1", "/");
  command::replace_all(s, "\xC2\xA3", "`");
  command::replace_all(s, "\xC5\x82", "`");
  command::replace_all(s, "\xC5\x81", "`");
  command::replace_all(s, ":", "=");
  command::upcase(s);
}

void clean_field(std::string& s, std::size_t width) {
  // Trailing blanks go first, so only inner blanks become '_'. Example: "A B  " at width 8 becomes
  // "A_B" followed by five blanks.
  s = command::rtrim(s);
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u == ' ')
      c = '_';
    else if (u < 0x20 || u >= 0x80)
      c = '#';
    else if (u == 0x7F)
      c = '$';
  }
  // Cuts a longer field or pads a shorter one with blanks to exactly width bytes.
  s.resize(width, ' ');
}
}  // namespace

void command::os_to_tos(std::string& s) {
  host_to_tos_chars(s);
  // The first eight bytes are kept, with no split at a dot and no padding.
  if (s.size() > 8) s.resize(8);
}

std::optional<int> command::parse_int(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\v' ||
                          s[i] == '\f' || s[i] == '\r'))
    ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  // nullopt for empty text, a sign alone, or a first non-blank that is not a sign or a digit.
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
  long long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Stops at INT_MAX + 1, the size of INT_MIN, before v can overflow; the check below then keeps
    // -2147483648 and refuses +2147483648.
    if (v > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
  }
  if (neg) v = -v;
  if (v < INT_MIN || v > INT_MAX) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<std::string> command::os_to_internal(std::string name) {
  int folder = 0;
  std::string rest = name;
  std::size_t colon = name.find(':');
  // The text before the first colon must read as a folder number from 0 to max_folder_id; with no
  // colon the folder is 0.
  if (colon != std::string::npos) {
    std::optional<int> n = parse_int(name.substr(0, colon));
    if (!n || *n < 0 || *n > max_folder_id) return std::nullopt;
    folder = *n;
    rest = name.substr(colon + 1);
  }
  host_to_tos_chars(rest);
  std::string fname, fext;
  // The name is at most eight bytes before the first dot and the extension at most three after it;
  // with no dot the extension is empty and is cleaned to three blanks.
  std::size_t dot = rest.find('.');
  if (dot == std::string::npos) {
    fname = rest.substr(0, 8);
  } else {
    fname = rest.substr(0, std::min<std::size_t>(dot, 8));
    fext = rest.substr(dot + 1, 3);
  }
  clean_field(fext, 3);
  clean_field(fname, 8);
  // A DIR extension marks a folder record by adding folder_bit. Example: "3:games.dir" gives
  // parent byte folder_bit + 3, then "GAMES   " and "DIR".
  int parent = fext == "DIR" ? folder_bit + folder : folder;
  std::string key(1, static_cast<char>(parent));
  key += fname;
  key += fext;
  return key;
}

bool command::os_to_internal(std::string os, std::string& dir) {
  std::optional<std::string> key = os_to_internal(std::move(os));
  if (!key) return false;
  dir = *key;
  return true;
}

bool command::typed_key(const std::string& typed, std::string& key) {
  // The conversion fails only on a refused folder prefix, so that is the one message printed.
  if (os_to_internal(typed, key)) return true;
  print_line(msg_bad_folder_prefix(typed));
  return false;
}

// ---------------------------------------------------------------------------
// Shared wording

std::string msg_bad_folder_prefix(const std::string& typed) {
  return "E : invalid folder number in " + quoted(typed) + " (0 to 15).";
}

std::string msg_bad_number(const std::string& typed) {
  return "E : not a number " + quoted(typed) + ".";
}
