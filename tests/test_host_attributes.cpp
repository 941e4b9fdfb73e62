// What a save keeps of the file it writes over and gives the files it makes:
// owner, group, mode, the set-group-id bit and extended attributes stay; new
// files take the umask, and a folder's default ACL reaches no file that had
// none.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.h"
#include "support/host_cases.h"
#include "support/param_name.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A failed stat gives -1 converted to each id type, so a comparison with a real owner fails
// instead of throwing.
std::pair<uid_t, gid_t> owner_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return {-1, -1};
  return {st.st_uid, st.st_gid};
}

// Each case puts t.img, saves the source image over it with -saveas, then checks that t.img holds
// src and keeps the attribute named. old is only filler to be written over.
std::vector<host_case> attribute_cases() {
  const std::string& src = source_image();
  const std::string old = "the only copy";
  return {
      {.name = "OwnerModeAndAttributesStay",
       .setup = [old](const fs::path& d) {
         put(d / "t.img", old, 0640);
         own(d / "t.img", nobody);
         const char v[] = "kept";
         ::setxattr((d / "t.img").c_str(), "user.kelpix", v, sizeof v - 1, 0);
       },
       .args = {"-saveas", "t.img"},
       .second_user = true,
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         struct stat st {};
         ASSERT_EQ(::stat((d / "t.img").c_str(), &st), 0);
         EXPECT_EQ(st.st_uid, nobody);
         EXPECT_EQ(st.st_gid, nobody);
         EXPECT_EQ(st.st_mode & 07777, 0640u);
         char v[16] = {};
         ssize_t n = ::getxattr((d / "t.img").c_str(), "user.kelpix", v, sizeof v);
         // Only ENOTSUP skips the comparison. Any other failure leaves n negative, builds an empty
         // string and fails against "kept".
         if (n >= 0 || errno != ENOTSUP) {
           EXPECT_EQ(std::string(v, n > 0 ? static_cast<std::size_t>(n) : 0), "kept");
         }
         // Only the source and the target remain, so no temporary file or copy of the old bytes is
         // left beside it.
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       }},
      {.name = "GroupAloneDiffers",
       .setup = [old](const fs::path& d) {
         put(d / "t.img", old, 0640);
         // Owner root with group 4242, so only the group can differ from what a file made by the
         // run would get.
         if (::chown((d / "t.img").c_str(), 0, 4242) != 0) throw std::runtime_error("chown");
       },
       .args = {"-saveas", "t.img"},
       .second_user = true,
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         EXPECT_EQ(owner_of(d / "t.img"), (std::pair<uid_t, gid_t>{0, 4242}));
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       }},
      {.name = "GroupOfNoMemberStays",
       .setup = [old](const fs::path& d) {
         // The run is nobody, and group 4242 must survive the save.
         put(d / "t.img", old, 0664);
         if (::chown((d / "t.img").c_str(), nobody, 4242) != 0) throw std::runtime_error("chown");
       },
       .args = {"-saveas", "t.img"},
       .who = run_as::nobody,
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         EXPECT_EQ(owner_of(d / "t.img"), (std::pair<uid_t, gid_t>{nobody, 4242}));
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img"}));
       }},
      {.name = "SetGroupIdBitStays",
       .setup = [old](const fs::path& d) { put(d / "t.img", old, 02775); },
       .args = {"-saveas", "t.img"},
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         EXPECT_EQ(fs::status(d / "t.img").permissions(), fs::perms(02775));
       }},
      {.name = "SetGroupIdBitStaysInPlace",
       .setup = [old](const fs::path& d) {
         fs::create_directory(d / "ro");
         put(d / "ro" / "t.img", old);
         own(d / "ro" / "t.img", nobody);
         ::chmod((d / "ro" / "t.img").c_str(), 02775);
         // The folder is made unwritable only after the file is in it, so the run cannot create
         // anything beside t.img and must write over it in place.
         own(d / "ro", nobody);
         ::chmod((d / "ro").c_str(), 0555);
       },
       .args = {"-saveas", "ro/t.img"},
       .who = run_as::nobody,
       .lines = saved("ro/t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "ro" / "t.img", src);
         EXPECT_EQ(fs::status(d / "ro" / "t.img").permissions(), fs::perms(02775));
       }},
      {.name = "SetGroupIdBitStaysForItsOwner",
       .setup = [old](const fs::path& d) {
         put(d / "t.img", old);
         own(d / "t.img", nobody);
         ::chmod((d / "t.img").c_str(), 02775);  // after the owner: a chown clears the bit
       },
       .args = {"-saveas", "t.img"},
       .who = run_as::nobody,
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         EXPECT_EQ(fs::status(d / "t.img").permissions(), fs::perms(02775));
       }},
  };
}

// row_name turns each case's .name into the test's name.
INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(attribute_cases()), row_name());

// New files get what the user's umask leaves of 0666, whoever writes them.
TEST(HostNewFiles, TakeTheUmask) {
  temp_dir tmp;
  const fs::path& d = tmp.path;
  put(d / "src.img", source_image());
  put(d / "x", "data");
  run_options opt;
  // 0666 with umask 027 cleared gives 0640, the mode every output below must have: image, tape,
  // read file and exported file.
  opt.umask = 027;
  const process_result r = run_kelpix_in(
      d, {"-open", "src.img", "-write", "x", "-saveas", "n.img", "-saveas", "n.tap", "-read", "x", "r", "-export", "out"},
      opt);
  ASSERT_EQ(r.code, 0);
  for (const char* name : {"n.img", "n.tap", "r", "out/x"}) {
    struct stat st {};
    ASSERT_EQ(::stat((d / name).c_str(), &st), 0) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// ACL entries as the host stores them in an extended attribute.
std::string acl(std::initializer_list<std::array<unsigned, 3>> entries) {
  // The header is version 2 as a little-endian 32-bit value. Each entry then packs into 8
  // little-endian bytes: a 16-bit tag, a 16-bit permission and a 32-bit id. For example {0x10, 7,
  // 0xFFFFFFFF} becomes 10 00 07 00 FF FF FF FF.
  std::string v = {2, 0, 0, 0};
  for (const auto& [tag, perm, id] : entries)
    for (unsigned x : {tag, tag >> 8, perm, perm >> 8, id, id >> 8, id >> 16, id >> 24}) v.push_back(static_cast<char>(x));
  return v;
}

// A folder whose default ACL gives new files one: a file that had none
// still has none after a save.
TEST(HostAcl, TargetWithoutOneGetsNone) {
  temp_dir tmp;
  const fs::path& d = tmp.path;
  put(d / "src.img", source_image());
  put(d / "t.img", "old", 0644);
  // user::rwx user:nobody:rw- group::r-x mask::rwx other::r-x
  const std::string def = acl({{0x01, 7, 0xFFFFFFFF}, {0x02, 6, nobody}, {0x04, 5, 0xFFFFFFFF},
                               {0x10, 7, 0xFFFFFFFF}, {0x20, 5, 0xFFFFFFFF}});
  // Without a default ACL on the folder the test would prove nothing, so it is skipped.
  if (::setxattr(d.c_str(), "system.posix_acl_default", def.data(), def.size(), 0) != 0)
    GTEST_SKIP() << "this file system takes no ACLs";
  // The probe shows whether this file system really hands the default ACL to new files. Where it
  // does not, an ACL-free t.img would pass for any save.
  put(d / "probe", "");
  if (::getxattr((d / "probe").c_str(), "system.posix_acl_access", nullptr, 0) < 0)
    GTEST_SKIP() << "new files here inherit no ACL";
  const process_result r = run_kelpix_in(d, {"-open", "src.img", "-saveas", "t.img"});
  EXPECT_EQ(r.out, opened + saved("t.img") + "\n");
  expect_file(d / "t.img", source_image());
  // ENODATA means t.img has no access ACL at all, rather than a failed lookup for some other
  // reason.
  EXPECT_LT(::getxattr((d / "t.img").c_str(), "system.posix_acl_access", nullptr, 0), 0);
  EXPECT_EQ(errno, ENODATA);
  struct stat st {};
  ASSERT_EQ(::stat((d / "t.img").c_str(), &st), 0);
  // The old 0644 stays, rather than a mode shaped by the inherited ACL.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
