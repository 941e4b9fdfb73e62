#include "host/path.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace {

// The kernel's own limit on links followed in one name.
constexpr int max_hops = 40;

// The parts of a name, without empty parts and ".".
std::deque<std::string> parts_of(const std::string& text) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t slash = text.find('/', at);
    if (slash == std::string::npos) slash = text.size();
    std::string part = text.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  return parts;
}

// How the parent of a shown folder is shown.
std::string parent_path(const std::string& path) {
  if (path == "/") return path;
  if (path.empty()) return "../";
  const std::size_t end = path.size() - 1;  // the slash that ends it
  const std::size_t slash = path.rfind('/', end - 1);
  const std::size_t begin = slash == std::string::npos ? 0 : slash + 1;
  if (path.compare(begin, end - begin, "..") == 0) return path + "../";
  return path.substr(0, begin);
}

// The text of a link, of about HINT bytes.
host_result<std::string> read_link(int at, const std::string& name, std::size_t hint) {
  std::string out(hint > 0 ? hint + 1 : 256, '\0');
  for (;;) {
    const ssize_t got = ::readlinkat(at, name.c_str(), out.data(), out.size());
    if (got < 0) return host_failure<std::string>(errno);
    if (static_cast<std::size_t>(got) < out.size()) {
      out.resize(static_cast<std::size_t>(got));
      return host_value(std::move(out));
    }
    out.resize(out.size() * 2);
  }
}

// NAME split at its last slash; false when the last part names no entry of
// its folder: empty (the name ends in "/"), "." or "..", or a zero byte.
bool split_last(const std::string& name, std::string& prefix, std::string& base) {
  const std::size_t slash = name.rfind('/');
  prefix = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  base = slash == std::string::npos ? name : name.substr(slash + 1);
  return !base.empty() && base != "." && base != ".." && name.find('\0') == std::string::npos;
}

// The folder a name starts from: the root, or the current folder.
host_result<folder_ref> start_of(const std::string& text) {
  return text.starts_with('/') ? host_folder::open(AT_FDCWD, "/", "/") : host_folder::open(AT_FDCWD, ".", "");
}

// A name on its way: the folder reached and the parts still ahead of it.
struct walk {
  folder_ref at;
  std::deque<std::string> ahead;
  int hops = 0;  // links followed so far

  std::string next() {
    std::string part = std::move(ahead.front());
    ahead.pop_front();
    return part;
  }
  [[nodiscard]] int up() { return go(host_folder::open(at->fd(), "..", parent_path(at->path()))); }
  [[nodiscard]] int enter(const std::string& part) { return go(host_folder::open(at->fd(), part, at->path() + part + "/")); }
  // Goes on from the folder opened, if it could be.
  [[nodiscard]] int go(host_result<folder_ref> next) {
    if (!next) return next.error;
    at = std::move(*next);
    return 0;
  }
  // The link PART of the folder reached (status ST): its text goes ahead of
  // the parts still to come. A link at the end of the name that can only
  // name a folder ("new.img/") is refused as a folder is, whatever stands
  // there.
  [[nodiscard]] int follow(const std::string& part, const struct stat& st, bool at_end) {
    if (++hops > max_hops) return ELOOP;
    if (!at->may_follow(st)) return EACCES;
    const host_result<std::string> text = read_link(at->fd(), part, static_cast<std::size_t>(st.st_size));
    if (!text) return text.error;
    const std::string& link = *text;
    if (link.empty()) return ENOENT;
    std::string prefix, base;
    if (at_end && !split_last(link, prefix, base)) return EISDIR;
    std::deque<std::string> more = parts_of(link);
    ahead.insert(ahead.begin(), more.begin(), more.end());
    if (link.starts_with('/')) return go(start_of(link));
    return 0;
  }
  // Goes through PART as a folder on the way: "..", a folder or a link.
  [[nodiscard]] int pass(const std::string& part) {
    if (part == "..") return up();
    struct stat st {};
    if (::fstatat(at->fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(st.st_mode)) return follow(part, st, false);
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return enter(part);
  }
};

// Walks PARTS from FROM, every part a folder: the folder they end in.
host_result<folder_ref> walk_to_folder(host_result<folder_ref> from, std::deque<std::string> parts) {
  if (!from) return from;
  walk w{std::move(*from), std::move(parts)};
  while (!w.ahead.empty())
    if (int e = w.pass(w.next())) return host_failure<folder_ref>(e);
  return host_value(std::move(w.at));
}

// Walks from the folder FROM to its entry BASE, which may not exist. A link
// there is followed with FOLLOW_LAST, else it is the entry.
host_result<host_target> walk_to_entry(folder_ref from, const std::string& base, bool follow_last) {
  walk w{std::move(from), {base}};
  while (!w.ahead.empty()) {
    const std::string part = w.next();
    if (!w.ahead.empty() || part == "..") {
      if (int e = w.pass(part)) return host_failure<host_target>(e);
      continue;
    }
    struct stat st {};
    if (::fstatat(w.at->fd(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return host_failure<host_target>(errno);
      return host_value(host_target{w.at, part, false, {}});
    }
    if (S_ISLNK(st.st_mode) && follow_last) {
      if (int e = w.follow(part, st, true)) return host_failure<host_target>(e);
      continue;
    }
    return host_value(host_target{w.at, part, true, st});
  }
  return host_failure<host_target>(EISDIR);  // the name ends in a folder
}

}  // namespace

host_result<folder_ref> host_folder::open(int at, const std::string& name, std::string path) {
  std::shared_ptr<host_folder> f(new host_folder());
  const int flags = O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  f->fd_ = fd_owner(::openat(at, name.c_str(), O_RDONLY | flags));
  f->readable_ = static_cast<bool>(f->fd_);
  // Search without read: the folder is still reached, only not listed.
  if (!f->fd_ && errno == EACCES) f->fd_ = fd_owner(::openat(at, name.c_str(), O_PATH | flags));
  if (!f->fd_ || ::fstat(f->fd_.get(), &f->st_) != 0) return host_failure<folder_ref>(errno);
  f->path_ = std::move(path);
  return host_value<folder_ref>(std::move(f));
}

bool host_folder::may_follow(const struct stat& link) const {
  if (!(st_.st_mode & S_ISVTX) || !(st_.st_mode & S_IWOTH)) return true;
  const uid_t me = ::geteuid();
  return link.st_uid == me || link.st_uid == st_.st_uid;
}

bool host_folder::may_replace(const struct stat& file) const {
  if (!(st_.st_mode & S_ISVTX)) return true;
  const uid_t me = ::geteuid();
  return me == 0 || me == file.st_uid || me == st_.st_uid;
}

int host_folder::flush() const {
  if (!readable_) return 0;
  // Some file systems cannot flush a folder; there is nothing more to do then.
  if (::fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS) return errno;
  return 0;
}

host_result<host_target> resolve_target(const std::string& name, folder_cache* cache, bool follow_last) {
  std::string prefix, base;
  if (!split_last(name, prefix, base)) return host_failure<host_target>(name.empty() ? ENOENT : EISDIR);
  folder_ref folder;
  if (cache) {
    if (auto it = cache->find(prefix); it != cache->end()) folder = it->second;
  }
  if (!folder) {
    host_result<folder_ref> walked = walk_to_folder(start_of(name), parts_of(prefix));
    if (!walked) return host_failure<host_target>(walked.error);
    folder = std::move(*walked);
    if (cache) (*cache)[prefix] = folder;
  }
  return walk_to_entry(std::move(folder), base, follow_last);
}

host_result<host_parent> resolve_parent(const std::string& name) {
  std::string text = name;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::string prefix, base;
  if (!split_last(text, prefix, base)) return host_failure<host_parent>(text.empty() ? ENOENT : EEXIST);
  host_result<folder_ref> walked = walk_to_folder(start_of(text), parts_of(prefix));
  if (!walked) return host_failure<host_parent>(walked.error);
  return host_value(host_parent{std::move(*walked), std::move(base)});
}
