/*
 * Checks the rule for the user's runtime folder against a fake system, from the verdict on one
 * folder's facts up to a forward that opens the object. Most tests are tables: each row sets up
 * the global `fake`, runs the code and compares both the answer and the calls that the fake
 * recorded. The calls matter as much as the answer, since they show that a later folder or name is
 * not touched once an earlier one has settled the matter.
 */
#include "object_place.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_platform.h"
#include "object_names.h"
#include "shared_object.h"

namespace {

// Each condition on its own, with every other fact as a good folder has
// it.
TEST(JudgeRuntimeFolder, RefusesEachBadFactOnItsOwn) {
  using P = FolderProblem;
  // The refused modes 0710, 0701 and 0740 each set a single bit of 077, so that a mask missing one
  // of them would show. The symlink has mode 0777 and must still come out as Symlink, which holds
  // only while the kind is judged before the mode.
  const struct {
    const char* what;
    FolderFacts facts;
    uint32_t user;
    FolderProblem problem;
  } cases[] = {
      {"the user's own, 0700", FakeFolder(1000, 0700), 1000, P::None},
      {"owner read-only", FakeFolder(1000, 0500), 1000, P::None},
      {"with the sticky bit", FakeFolder(1000, 01700), 1000, P::None},
      {"root's, for root", FakeFolder(0, 0700), 0, P::None},
      {"another user's", FakeFolder(1001, 0700), 1000, P::OtherOwner},
      {"root's, for a user", FakeFolder(0, 0700), 1000, P::OtherOwner},
      {"a user's, for root", FakeFolder(1000, 0700), 0, P::OtherOwner},
      {"mode 0755", FakeFolder(1000, 0755), 1000, P::OpenToOthers},
      {"group may enter", FakeFolder(1000, 0710), 1000, P::OpenToOthers},
      {"others may enter", FakeFolder(1000, 0701), 1000, P::OpenToOthers},
      {"group may read", FakeFolder(1000, 0740), 1000, P::OpenToOthers},
      {"a symlink", FakeFolder(1000, 0777, FolderKind::Symlink), 1000,
       P::Symlink},
      {"a file", FakeFolder(1000, 0700, FolderKind::Other), 1000,
       P::NotDirectory},
      {"nothing", FakeFolder(1000, 0700, FolderKind::Missing), 1000,
       P::Missing},
      {"cannot tell", FakeFolder(1000, 0700, FolderKind::Unknown), 1000,
       P::LookFailed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JudgeRuntimeFolder(c.facts, c.user), c.problem) << c.what;
}

// The fake is global and keeps its settings and recorded calls, so SetUp replaces it whole. The
// tables below call SetUp again for each row, as gtest runs it only once per test.
class FindObjectPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = FakeSystem();
    fake.folders = true;
  }
  // Runs the rule; the path of the object it found, or "" for none.
  std::string Found() {
    FindObjectPlace(&place_);
    // TryFolder sets both flags together, and FindObjectPlace clears both at its start. The path
    // is read only with `inFolder`, because after a refusal it may hold the folder last tried, or
    // bytes never written.
    EXPECT_EQ(place_.folder, place_.inFolder);
    return place_.inFolder ? place_.path : "";
  }
  ObjectPlace place_;
};

const std::string standard = "/run/user/1000";
// The longest folder that still fits: sizeof counts the name's zero, and the 2 stands for the
// leading slash here and the one before the name. With a capacity of 4096 that is a slash and 4078
// letters, 4079 bytes, and the whole path with its zero fills all 4096.
const std::string longFolder =
    "/" + std::string(ObjectPathCapacity - sizeof SharedObjectName - 2, 'x');

// The variable's folder first, then the standard one, each under the
// same test, and a look at no folder that cannot be the user's anyway.
TEST_F(FindObjectPlaceTest, TakesTheFirstFolderThatPasses) {
  using P = FolderProblem;
  // The table keeps a bare pointer to this text, so it must be a named string that outlives the
  // rows.
  static const std::string tooLong = longFolder + "x";
  // `looks` lists the folders looked at, in order. A relative or overlong variable is turned down
  // before any look, so its row shows the standard folder alone, even where the fake has facts for
  // the relative path. A folder that is looked at but not listed in `folders` is expected to come
  // out as Missing.
  const struct {
    const char* what;
    const char* variable;
    std::vector<std::pair<std::string, FolderFacts>> folders;
    std::string found;
    std::string looks;
    FolderProblem fromVariable, fromStandard;
  } cases[] = {
      {"the variable's",
       "/tmp/mine",
       {{"/tmp/mine", FakeFolder()}, {standard, FakeFolder()}},
       "/tmp/mine/TarvSharedValue",
       "look:/tmp/mine",
       P::None,
       P::Unset},
      {"the variable's, without its trailing slashes",
       "/tmp/mine//",
       {{"/tmp/mine", FakeFolder()}},
       "/tmp/mine/TarvSharedValue",
       "look:/tmp/mine",
       P::None,
       P::Unset},
      {"the root folder, which is root's",
       "/",
       {{"/", FakeFolder(0, 0755)}},
       "",
       "look:/ look:/run/user/1000",
       P::OtherOwner,
       P::Missing},
      {"unset: the standard one",
       nullptr,
       {{standard, FakeFolder()}},
       "/run/user/1000/TarvSharedValue",
       "look:/run/user/1000",
       P::Unset,
       P::None},
      {"empty: as unset",
       "",
       {{standard, FakeFolder()}},
       "/run/user/1000/TarvSharedValue",
       "look:/run/user/1000",
       P::Unset,
       P::None},
      {"relative",
       "run/user/1000",
       {{"run/user/1000", FakeFolder()}, {standard, FakeFolder()}},
       "/run/user/1000/TarvSharedValue",
       "look:/run/user/1000",
       P::Relative,
       P::None},
      {"a symlink",
       "/tmp/link",
       {{"/tmp/link", FakeFolder(1000, 0777, FolderKind::Symlink)},
        {standard, FakeFolder()}},
       "/run/user/1000/TarvSharedValue",
       "look:/tmp/link look:/run/user/1000",
       P::Symlink,
       P::None},
      {"another user's",
       "/tmp/theirs",
       {{"/tmp/theirs", FakeFolder(1001)}},
       "",
       "look:/tmp/theirs look:/run/user/1000",
       P::OtherOwner,
       P::Missing},
      {"mode 0755, and the standard one too",
       "/tmp/open",
       {{"/tmp/open", FakeFolder(1000, 0755)},
        {standard, FakeFolder(1000, 0755)}},
       "",
       "look:/tmp/open look:/run/user/1000",
       P::OpenToOthers,
       P::OpenToOthers},
      {"missing",
       "/tmp/gone",
       {{standard, FakeFolder()}},
       "/run/user/1000/TarvSharedValue",
       "look:/tmp/gone look:/run/user/1000",
       P::Missing,
       P::None},
      {"as long as a path may be",
       longFolder.c_str(),
       {{longFolder, FakeFolder()}},
       longFolder + "/TarvSharedValue",
       "look:" + longFolder,
       P::None,
       P::Unset},
      {"a byte too long",
       tooLong.c_str(),
       {{tooLong, FakeFolder()}},
       "",
       "look:/run/user/1000",
       P::TooLong,
       P::Missing},
  };
  for (const auto& c : cases) {
    // Without a fresh fake, the calls of the row before would be counted in this one's `looks`.
    SetUp();
    fake.variable = c.variable;
    fake.folderFacts = c.folders;
    EXPECT_EQ(Found(), c.found) << c.what;
    EXPECT_EQ(Calls(), c.looks) << c.what;
    EXPECT_EQ(place_.fromVariable.problem, c.fromVariable) << c.what;
    // Once the variable's folder passes, FindObjectPlace returns before it tries the standard one,
    // whose problem then just keeps its initial Unset.
    if (c.fromVariable != P::None) {
      EXPECT_EQ(place_.standard.problem, c.fromStandard) << c.what;
    }
  }
}

TEST_F(FindObjectPlaceTest, FindsTheStandardFolderOfAnyUser) {
  // The ends of the decimal conversion: 0 must still give one digit, and 4294967295, the largest
  // id, needs all ten. For user 7 the folder is "/run/user/7", so `folderLength` is 11, without
  // the slash and name that follow it in `path`.
  for (uint32_t user : {0u, 7u, 4294967295u}) {
    SetUp();
    fake.user = user;
    std::string folder = "/run/user/" + std::to_string(user);
    fake.folderFacts = {{folder, FakeFolder(user)}};
    EXPECT_EQ(Found(), folder + "/TarvSharedValue");
    EXPECT_EQ(place_.folderLength, folder.size());
  }
}

// Windows has no runtime folders: nothing is looked at.
TEST_F(FindObjectPlaceTest, LooksAtNothingWhereTheSystemHasNoFolders) {
  // The variable and its folder are good ones, so that only the missing support for folders can
  // explain an empty answer.
  fake.folders = false;
  fake.variable = "/tmp/mine";
  fake.folderFacts = {{"/tmp/mine", FakeFolder()}};
  EXPECT_EQ(Found(), "");
  EXPECT_FALSE(place_.folders);
  EXPECT_EQ(Calls(), "");
}

// A forward looks in the runtime folder first, and under the shared name
// only when there is nothing there: an object there that it may not
// write is reported, not passed over for another.
TEST_F(FindObjectPlaceTest, ReachLooksInTheFolderThenAtTheSharedName) {
  // The last number is the process's user, the third the object's owner: 1000 and 1000 here, but
  // 1001 against 1000 in `others`, which is the only difference between the two.
  const ObjectFacts good = {true, ObjectKind::Regular, 1000,
                            0600, BlockSize,           1000};
  const ObjectFacts others = {true, ObjectKind::Regular, 1001,
                              0600, BlockSize,           1000};
  // `inFolder` and `shared` are what opening each name gives, None meaning that it opens; the
  // facts beside them then decide whether the object is accepted. Only Missing in the folder leads
  // on to the shared name. In the rows with another user's object or a refusal in the folder, a
  // good object waits under the shared name, and `opens` proves that it was not tried.
  const struct {
    const char* what;
    bool folder;
    ObjectProblem inFolder;
    ObjectFacts folderFacts;
    ObjectProblem shared;
    ObjectFacts sharedFacts;
    bool reached;
    ObjectProblem problem;
    std::string opens;
  } cases[] = {
      {"in the folder", true, ObjectProblem::None, good, ObjectProblem::None,
       others, true, ObjectProblem::None,
       "open:/run/user/1000/TarvSharedValue"},
      {"none in the folder", true, ObjectProblem::Missing, good,
       ObjectProblem::None, good, true, ObjectProblem::None,
       "open:/run/user/1000/TarvSharedValue open"},
      {"none anywhere", true, ObjectProblem::Missing, good,
       ObjectProblem::Missing, good, false, ObjectProblem::Missing,
       "open:/run/user/1000/TarvSharedValue open"},
      {"another user's under the shared name", true, ObjectProblem::Missing,
       good, ObjectProblem::None, others, false, ObjectProblem::OtherOwner,
       "open:/run/user/1000/TarvSharedValue open"},
      {"another's in the folder", true, ObjectProblem::None, others,
       ObjectProblem::None, good, false, ObjectProblem::OtherOwner,
       "open:/run/user/1000/TarvSharedValue"},
      {"refused in the folder", true, ObjectProblem::AccessDenied, good,
       ObjectProblem::None, good, false, ObjectProblem::AccessDenied,
       "open:/run/user/1000/TarvSharedValue"},
      {"no folder", false, ObjectProblem::None, good, ObjectProblem::None, good,
       true, ObjectProblem::None, "open"},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.folder)
      fake.folderFacts = {{standard, FakeFolder()}};
    fake.folderOpenProblem = c.inFolder;
    fake.inFolderFacts = c.folderFacts;
    fake.openProblem = c.shared;
    fake.facts = c.sharedFacts;
    ReachedObject reached;
    ObjectReport report;
    EXPECT_EQ(ReachSharedObject(ObjectAccess::ReadWrite, &reached, &report),
              c.reached)
        << c.what;
    EXPECT_EQ(report.problem, c.problem) << c.what;
    std::string opens;
    // Folder looks and other calls are recorded in the same list, so only those that begin with
    // "open" are kept: "open:" and a path for the folder, plain "open" for the shared name.
    for (const std::string& call : fake.calls) {
      if (call.rfind("open", 0) == 0)
        opens += (opens.empty() ? "" : " ") + call;
    }
    EXPECT_EQ(opens, c.opens) << c.what;
    // A failed reach leaves nothing here to give back.
    if (c.reached)
      ReleaseSharedObject(reached);
  }
}

}  // namespace
