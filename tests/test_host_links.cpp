// Links on the way to a file the binary writes: chains, loops and dangling
// links, hard links, links to folders, and another user's link in a sticky
// folder, which is not followed unless the folder is theirs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/host_cases.h"
#include "support/param_name.h"

namespace fs = std::filesystem;

namespace {

// A sticky folder that everyone may write, as /tmp is.
void shared_folder(const fs::path& p, uid_t owner) {
  // Creates the folder, hands it to owner, then sets mode 01777: the sticky bit plus read, write
  // and search for everyone.
  fs::create_directory(p);
  own(p, owner);
  ::chmod(p.c_str(), 01777);
}

// Builds the link cases. Each row writes through links made in setup, then checks where the bytes
// landed and which names are still links.
std::vector<host_case> link_cases() {
  const std::string& src = source_image();
  const std::string old = "the only copy";
  return {
      {.name = "LinkIsFollowed",
       .setup = [](const fs::path& d) {
         put(d / "real.img", "old");
         // The link text is relative, so it resolves against the link's own folder: t.img names
         // d/real.img.
         fs::create_symlink("real.img", d / "t.img");
       },
       .args = {"-saveas", "t.img"},
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         // The link stays a link, and the new bytes go to its target instead of replacing t.img
         // with a regular file.
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         expect_file(d / "real.img", src);
       }},
      {.name = "LinkChainAcrossFolders",
       .setup = [](const fs::path& d) {
         fs::create_directory(d / "sub");
         put(d / "sub" / "real.img", "old");
         fs::create_symlink("real.img", d / "sub" / "second.img");
         // This makes two hops: t.img points to sub/second.img, whose text "real.img" resolves
         // inside sub and ends at sub/real.img.
         fs::create_symlink("sub/second.img", d / "t.img");
       },
       .args = {"-saveas", "t.img"},
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         EXPECT_TRUE(fs::is_symlink(d / "sub" / "second.img"));
         expect_file(d / "sub" / "real.img", src);
         // Only the two original names remain in sub, so nothing is left beside the final target.
         EXPECT_EQ(entries(d / "sub"), (std::set<std::string>{"real.img", "second.img"}));
       }},
      {.name = "DanglingLinkCreatesItsTarget",
       .setup = [](const fs::path& d) { fs::create_symlink("made.img", d / "t.img"); },
       .args = {"-saveas", "t.img"},
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         // The missing target made.img is created next to the link, and the link itself is kept.
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         expect_file(d / "made.img", src);
       }},
      {.name = "LinkLoopIsRefused",
       .setup = [](const fs::path& d) {
         fs::create_symlink("u.img", d / "t.img");
         // t.img and u.img point at each other, so resolving either one never reaches a file.
         fs::create_symlink("t.img", d / "u.img");
       },
       .args = {"-saveas", "t.img"},
       .lines = refused("t.img"),
       .check = [](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "t.img"));
         // No third name appears, so nothing is created when the loop is refused.
         EXPECT_EQ(entries(d), (std::set<std::string>{"src.img", "t.img", "u.img"}));
       }},
      // The host follows up to 40 links in one name, and so does the tool.
      {.name = "ChainOf40Links",
       .setup = [](const fs::path& d) {
         put(d / "real.img", "old");
         for (int i = 0; i < 40; ++i) {
           // l0 points to l1 and so on up to l39, which points to real.img: 40 links from l0 to
           // the file.
           const std::string next = i == 39 ? "real.img" : "l" + std::to_string(i + 1) + ".img";
           fs::create_symlink(next, d / ("l" + std::to_string(i) + ".img"));
         }
       },
       .args = {"-saveas", "l0.img"},
       .lines = saved("l0.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "real.img", src);
         EXPECT_TRUE(fs::is_symlink(d / "l39.img"));
         // 42 entries are the 40 links, real.img and src.img, so no extra file was made.
         EXPECT_EQ(entries(d).size(), 42u);
       }},
      {.name = "HardLinkSeesTheNewBytes",
       .setup = [old](const fs::path& d) {
         put(d / "t.img", old);
         fs::create_hard_link(d / "t.img", d / "other.img");
       },
       .args = {"-saveas", "t.img"},
       .lines = saved("t.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "t.img", src);
         expect_file(d / "other.img", src);
         // A link count still at 2 shows t.img was written in place. Replacing it with a new file
         // would leave each name with a count of 1.
         EXPECT_EQ(fs::hard_link_count(d / "t.img"), 2u);
       }},
      {.name = "LinkToAFolderIsFollowed",
       .setup = [](const fs::path& d) {
         fs::create_directory(d / "sub");
         // lnk names the folder sub, so the path lnk/t.img leads to sub/t.img.
         fs::create_symlink("sub", d / "lnk");
       },
       .args = {"-saveas", "lnk/t.img"},
       .lines = saved("lnk/t.img"),
       .check = [src](const fs::path& d) {
         EXPECT_TRUE(fs::is_symlink(d / "lnk"));
         expect_file(d / "sub" / "t.img", src);
       }},
      // A link whose text ends in "/" can only name a folder: refused by
      // every writer as a folder is, whether its target is missing or a file.
      {.name = "LinkEndingInASlashIsRefused",
       .setup = [](const fs::path& d) {
         put(d / "x", "data");
         put(d / "kept.bin", "kept");
         fs::create_symlink("new.img/", d / "ts.img");
         fs::create_symlink("new.dsk/", d / "ts.dsk");
         // kept.bin exists as a regular file, so k.bin covers a slash-ended link whose target is a
         // file, while ts.img and ts.dsk cover missing targets. x is only the source for -write.
         fs::create_symlink("kept.bin/", d / "k.bin");
       },
       .args = {"-saveas", "ts.img", "-saveas", "ts.dsk", "-write", "x", "k.bin", "-read", "k.bin", "ts.img",
                "-sread", "k.bin", "ts.dsk", "-export"},
       .lines = refused("ts.img") +
                "C : saveas\nE : Canot open file ts.dsk\nC : write\no : file \xC2\xABx\xC2\xBB saved as "
                "\xC2\xABK.BIN\xC2\xBB\nC : read\nE : cannot open file ts.img !\nC : sread\nE : cannot open file ts.dsk !\n"
                "C : export\nE : cannot open file ./k.bin !\nO : all files exported to  folder '.'\n",
       .check = [](const fs::path& d) {
         // The listing holds only the setup's names, so no command created anything, and kept.bin
         // keeps its bytes.
         EXPECT_EQ(entries(d), (std::set<std::string>{"k.bin", "kept.bin", "src.img", "ts.dsk", "ts.img", "x"}));
         expect_file(d / "kept.bin", "kept");
       }},
      {.name = "OthersLinkInSharedFolderIsRefused",
       .setup = [old](const fs::path& d) {
         // The shared folder belongs to uid 0, and the link inside it is given to nobody, so the
         // link's owner is not the folder's owner. The tool runs as the second user.
         shared_folder(d / "shared", 0);
         // secret.img is mode 0600: readable and writable only by its owner.
         put(d / "secret.img", old, 0600);
         fs::create_symlink("../secret.img", d / "shared" / "game.img");
         own(d / "shared" / "game.img", nobody);
       },
       .args = {"-saveas", "shared/game.img"},
       .second_user = true,
       .lines = refused("shared/game.img"),
       .check = [old](const fs::path& d) {
         // The target keeps its bytes, the link is not replaced, and nothing else appears in the
         // shared folder.
         expect_file(d / "secret.img", old);
         EXPECT_TRUE(fs::is_symlink(d / "shared" / "game.img"));
         EXPECT_EQ(entries(d / "shared"), (std::set<std::string>{"game.img"}));
       }},
      {.name = "OthersDanglingLinkInSharedFolderIsRefused",
       .setup = [](const fs::path& d) {
         shared_folder(d / "shared", 0);
         fs::create_directory(d / "private");
         ::chmod((d / "private").c_str(), 0700);
         // The dangling link points into private, which is mode 0700 so only its owner may enter
         // it. The check expects private to stay empty, meaning the target was never created.
         fs::create_symlink("../private/made.img", d / "shared" / "game.img");
         own(d / "shared" / "game.img", nobody);
       },
       .args = {"-saveas", "shared/game.img"},
       .second_user = true,
       .lines = refused("shared/game.img"),
       .check = [](const fs::path& d) { EXPECT_TRUE(fs::is_empty(d / "private")); }},
      // The case's folder is world-writable but not sticky: anyone may
      // replace any entry there anyway, and the link is followed as the host
      // follows it.
      {.name = "OthersLinkInWorldWritableFolderIsFollowed",
       .setup = [old](const fs::path& d) {
         fs::create_directory(d / "sub");
         put(d / "sub" / "mine.img", old);
         fs::create_symlink("sub/mine.img", d / "game.img");
         // The check expects sub/mine.img to receive the image through this link even though
         // nobody owns it.
         own(d / "game.img", nobody);
       },
       .args = {"-saveas", "game.img"},
       .second_user = true,
       .lines = saved("game.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "sub" / "mine.img", src);
         EXPECT_TRUE(fs::is_symlink(d / "game.img"));
       }},
      {.name = "OwnLinkInSharedFolderIsFollowed",
       .setup = [old](const fs::path& d) {
         shared_folder(d / "shared", nobody);
         put(d / "mine.img", old);
         // The link is not passed to own, so it keeps the owner it was created with, unlike the
         // refused cases where it is handed to nobody.
         fs::create_symlink("../mine.img", d / "shared" / "game.img");
       },
       .args = {"-saveas", "shared/game.img"},
       .second_user = true,
       .lines = saved("shared/game.img"),
       .check = [src](const fs::path& d) {
         expect_file(d / "mine.img", src);
         EXPECT_TRUE(fs::is_symlink(d / "shared" / "game.img"));
       }},
      {.name = "FolderOwnersLinkInSharedFolderIsFollowed",
       .setup = [old](const fs::path& d) {
         shared_folder(d / "shared", nobody);
         // Mode 0666 lets any user write theirs.img, so only the link rule could stop the save.
         put(d / "theirs.img", old, 0666);
         fs::create_symlink("../theirs.img", d / "shared" / "game.img");
         // Folder and link now share one owner, nobody, which is the case where a link in a sticky
         // folder is followed.
         own(d / "shared" / "game.img", nobody);
       },
       .args = {"-saveas", "shared/game.img"},
       .second_user = true,
       .lines = saved("shared/game.img"),
       .check = [src](const fs::path& d) { expect_file(d / "theirs.img", src); }},
      // Another user's link to a folder, in the middle of the path: not
      // followed by any writer, nor by the folder -export makes.
      {.name = "OthersFolderLinkInSharedFolderIsRefused",
       .setup = [old](const fs::path& d) {
         shared_folder(d / "shared", 0);
         fs::create_directory(d / "victim");
         put(d / "victim" / "v.img", old);
         fs::create_symlink("../victim", d / "shared" / "d");
         // shared/d points at victim and belongs to nobody while shared belongs to uid 0. The two
         // saves and the export all pass through it.
         own(d / "shared" / "d", nobody);
       },
       .args = {"-saveas", "shared/d/v.img", "-saveas", "shared/d/new.img", "-export", "shared/d/ex"},
       .second_user = true,
       .lines = refused("shared/d/v.img") + refused("shared/d/new.img") +
                "C : export\nE : cannot create folder shared/d/ex\n",
       .check = [old](const fs::path& d) {
         // victim still holds only v.img with its old bytes: neither save wrote through d, and
         // -export made no ex folder there.
         EXPECT_EQ(entries(d / "victim"), (std::set<std::string>{"v.img"}));
         expect_file(d / "victim" / "v.img", old);
       }},
  };
}

// Generates one test per row of link_cases() in the HostFiles suite, named by row_name().
INSTANTIATE_TEST_SUITE_P(Cases, HostFiles, ::testing::ValuesIn(link_cases()), row_name());

}  // namespace
