/*
 * Checks the wording of the check's report and that the check leaves the object as it found it.
 * ExplainProblem is run on reports made by hand, while CheckSharedObject runs against a fake
 * system whose state the tests set through `fake` and `listener`. That state outlives a single
 * check, so the fixture's SetUp puts it back to its defaults, and tests that loop over a table
 * call SetUp again for each row before arranging it. In the fakes the caller is alice, user 1000,
 * bob is user 1001, and the shared name is /Name.
 */
#include "check_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_listen_platform.h"
#include "shared_command_block.h"

namespace {

// Ends each line with a newline, so that an expected text can pin where a line stops as well as
// what it says.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines)
    all += line + "\n";
  return all;
}

// Each reason in words that name the cause and what to do, with the
// details that tell the user which object is meant.
TEST(ExplainProblem, NamesTheCauseAndTheRemedy) {
  // Facts that are in order by themselves: known, a regular object, owned by user 1000, mode 0600,
  // just as long as the block, and looked at by the same user 1000. Each row spoils at most one
  // field, so a text cannot owe its words to a second difference.
  const ObjectFacts mine = {true, ObjectKind::Regular, 1000,
                            0600, BlockSize,           1000};
  const struct {
    ObjectProblem problem;
    // Null where the problem needs no special facts. The lambdas capture nothing, which lets them
    // convert to this plain function pointer.
    void (*change)(ObjectFacts*);
    std::vector<std::string> words;
  } cases[] = {
      {ObjectProblem::Missing,
       nullptr,
       {"no shared object /Name", "receiving application running"}},
      {ObjectProblem::OtherSession,
       nullptr,
       {"Global\\/Name", "another session", "service"}},
      {ObjectProblem::AccessDenied,
       nullptr,
       {"permission denied", "error 13", "elevated", "integrity level",
        "same user"}},
      {ObjectProblem::Symlink,
       nullptr,
       {"symlink", "rm /dev/shm/Name", "restart"}},
      {ObjectProblem::NotRegular,
       [](ObjectFacts* f) { f->kind = ObjectKind::Fifo; },
       {"a FIFO", "rm /dev/shm/Name"}},
      {ObjectProblem::NotRegular,
       [](ObjectFacts* f) { f->kind = ObjectKind::Directory; },
       {"a directory"}},
      {ObjectProblem::NotRegular,
       [](ObjectFacts* f) { f->kind = ObjectKind::Other; },
       {"not a regular shared-memory object"}},
      {ObjectProblem::OtherOwner,
       [](ObjectFacts* f) { f->owner = 1001; },
       {"owned by user bob", "run as alice", "Run tarvcmd as bob"}},
      {ObjectProblem::WritableByOthers,
       [](ObjectFacts* f) { f->mode = 0620; },
       {"writable by group or others", "mode 0620", "0600", "chmod 600"}},
      {ObjectProblem::TooSmall,
       [](ObjectFacts* f) { f->size = 1000; },
       {"1000 bytes", "shorter than the 3002 bytes"}},
      {ObjectProblem::OpenFailed, nullptr, {"cannot be opened", "error 13"}},
      {ObjectProblem::MapFailed,
       nullptr,
       {"cannot be mapped", "error 13", "readable and writable"}},
  };
  for (const auto& c : cases) {
    // The place keeps its defaults, which count as outside a runtime folder; that is why the
    // remedies are expected to name /dev/shm/Name.
    ObjectReport report;
    report.problem = c.problem;
    // Expected back as "error 13" in the cases whose text quotes the system's error; the others
    // ignore it.
    report.systemError = 13;
    report.facts = mine;
    if (c.change != nullptr)
      c.change(&report.facts);
    std::vector<std::string> lines = ExplainProblem(report, "/Name");
    std::string text = Joined(lines);
    // One line for the reason and one for the remedy, whatever the problem.
    EXPECT_EQ(lines.size(), 2u) << text;
    // rfind with position 0 can match at the very start alone, so this asks whether the text
    // begins with "No: ".
    EXPECT_EQ(text.rfind("No: ", 0), 0u) << text;
    for (const std::string& word : c.words)
      EXPECT_NE(text.find(word), std::string::npos)
          << "no '" << word << "' in:\n"
          << text;
  }
}

// Holds the report's lines for the tests below; the state of the fake system lies outside the
// fixture.
class CheckSharedObjectTest : public ::testing::Test {
 protected:
  // Runs by itself once per test, not once per table row, hence the calls to it inside the loops.
  void SetUp() override {
    fake = FakeSystem();
    listener = FakeListener();
    lines.clear();
  }
  std::vector<std::string> lines;
};

TEST_F(CheckSharedObjectTest, ShowsWhatALandingForwardWouldFind) {
  fake.facts = {true, ObjectKind::Regular, 1000, 0600, 4096, 1000};
  // The length is given because the text holds a tab: 4 + 1 + 5 = 10 bytes. This one store is what
  // makes the sequence 1 in the report, and the tab is what comes out as \x09.
  FakeStore(std::string("open\tnotes", 10));
  std::vector<unsigned char> before = fake.object;
  EXPECT_EQ(CheckSharedObject(&lines), ObjectProblem::None);
  EXPECT_EQ(Joined(lines),
            "Yes: tarvcmd can forward to /Name now.\n"
            "  size:     4096 bytes\n"
            "  owner:    alice, mode 0600\n"
            "  sequence: 1\n"
            "  command:  open\\x09notes\n"
            "  receiver: undeclared, so forwards come 25 ms apart and it "
            "must look that often\n"
            "  lock:     free, so a forward stores at once\n");
  // Not a byte of the object may change, though the check opens it the way a forward does.
  EXPECT_EQ(fake.object, before);
  // Fixes the order of the calls: the lock is opened after the mapping, tried with a wait of 0 and
  // let go before the object is unmapped and closed.
  EXPECT_EQ(Calls(), "open map lock-open wait:0 unlock-after:0 unmap close");
}

TEST_F(CheckSharedObjectTest, LeavesOutWhatTheSystemDoesNotTell) {
  // Default facts are not known, so the size and owner lines must be missing. Nothing was stored
  // either, which gives sequence 0 and an empty command.
  fake.facts = ObjectFacts();
  EXPECT_EQ(CheckSharedObject(&lines), ObjectProblem::None);
  EXPECT_EQ(Joined(lines),
            "Yes: tarvcmd can forward to /Name now.\n"
            "  sequence: 0\n"
            "  command:  \n"
            "  receiver: undeclared, so forwards come 25 ms apart and it "
            "must look that often\n"
            "  lock:     free, so a forward stores at once\n");
}

// A lock held now tells why a command may come late; one that cannot be
// had tells that forwards do not take turns. Either way a forward lands.
TEST_F(CheckSharedObjectTest, SaysWhetherTheLockIsHeldNow) {
  // No receiver is declared in these rows, so the held lock is described with StoreInterval, "25
  // ms apart", and not with a receiver's pace. The 5 s is LockWaitLimit divided by 1000.
  const struct {
    const char* what;
    void (*arrange)();
    std::vector<std::string> words;
  } cases[] = {
      {"held",
       [] { fake.lockHeldWaits = 1; },
       {"lock:     held now", "taking turns, 25 ms apart",
        "for as long as stores keep landing", "come late",
        "stores nothing for 5 s is passed by"}},
      {"failing",
       [] { fake.lockAtLast = LockWait::Failed; },
       {"lock:     cannot be had", "without taking turns"}},
      {"none", [] { fake.lockOpenFails = true; }, {"lock:     cannot be had"}},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    // The lock's state changes the wording but not the result.
    EXPECT_EQ(CheckSharedObject(&lines), ObjectProblem::None) << c.what;
    std::string text = Joined(lines);
    EXPECT_EQ(text.rfind("Yes: ", 0), 0u) << text;
    for (const std::string& word : c.words)
      EXPECT_NE(text.find(word), std::string::npos)
          << "no '" << word << "' in:\n"
          << text;
  }
}

TEST_F(CheckSharedObjectTest, TellsWhyAForwardWouldNotLand) {
  const struct {
    const char* what;
    void (*arrange)();
    const char* words;
  } cases[] = {
      {"no object", [] { fake.openProblem = ObjectProblem::Missing; },
       "no shared object"},
      {"one in another session",
       [] {
         // Both settings are needed: the object is missing here, and another session has one,
         // which turns the plain "no shared object" into the advice about sessions.
         fake.openProblem = ObjectProblem::Missing;
         listener.otherSession = true;
       },
       "another session"},
      {"refused", [] { fake.openProblem = ObjectProblem::AccessDenied; },
       "permission denied"},
      {"another's",
       [] { fake.facts = {true, ObjectKind::Regular, 1001, 0600, 4096, 1000}; },
       "owned by user bob"},
      {"not mappable", [] { fake.mapFails = true; }, "cannot be mapped"},
  };
  for (const auto& c : cases) {
    SetUp();
    c.arrange();
    // The row does not say which problem is expected; its words tell the cause.
    EXPECT_NE(CheckSharedObject(&lines), ObjectProblem::None) << c.what;
    EXPECT_NE(Joined(lines).find(c.words), std::string::npos) << c.what << ":\n"
                                                              << Joined(lines);
    // No row stores anything, so a fresh fake's object is what an untouched one looks like.
    EXPECT_EQ(fake.object, FakeSystem().object) << c.what;
  }
}

// The check names where it looked, and why not in a runtime folder, and
// of another user's object under the shared name, that it is a name held
// that stops the user's own receiver only where there is no folder.
TEST_F(CheckSharedObjectTest, TellsWhereItLookedAndWhy) {
  // `absent` holds words that would show a wrong branch, such as advice meant for users without a
  // runtime folder. In the fake, `facts` describes the object under the shared name and
  // `inFolderFacts` the one in the folder.
  const struct {
    const char* what;
    void (*arrange)();
    std::vector<std::string> words;
    std::vector<std::string> absent;
  } cases[] = {
      {"in the variable's folder",
       [] {
         // The variable's folder is usable and holds the object, so the place takes one line,
         // ended by a newline with no comma, and the shared name is not mentioned.
         fake.variable = "/tmp/mine";
         fake.folderFacts = {{"/tmp/mine", FakeFolder()}};
         fake.inFolderFacts = {true, ObjectKind::Regular, 1000, 0600, 4096,
                               1000};
       },
       {"Yes: tarvcmd can forward to /tmp/mine/TarvSharedValue now.",
        "  place:    /tmp/mine, the user's runtime folder (XDG_RUNTIME_DIR)\n"},
       {"all users share"}},
      {"nothing in the standard folder, so under the shared name",
       [] {
         // The folder is usable but has no object in it, so the search goes on to the shared name.
         // The receiver is undeclared, which brings the remark about an older application.
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.folderOpenProblem = ObjectProblem::Missing;
         fake.facts = {true, ObjectKind::Regular, 1000, 0600, 4096, 1000};
       },
       {"Yes: tarvcmd can forward to /Name now.",
        "  place:    /run/user/1000, the user's runtime folder,\n",
        "and with nothing there, /Name, the name that all users share",
        "Under the shared name while the runtime folder has none, it is an "
        "older application's, or one left behind by a receiver that ended."},
       {"XDG_RUNTIME_DIR"}},
      {"a declared receiver under the shared name",
       [] {
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.folderOpenProblem = ObjectProblem::Missing;
         fake.facts = {true, ObjectKind::Regular, 1000, 0600, 4096, 1000};
         // Same place as the row before, but the declared record leads DescribeObject into its
         // first branch, where the remark about an object left behind does not belong.
         DeclareFakeReceiver(AsksWake);
       },
       {"Yes: tarvcmd can forward to /Name now.", "receiver: process 77"},
       {"left behind"}},
      {"an undeclared one in the folder",
       [] {
         // Undeclared as well, yet inside the folder, so the remark about the shared name must
         // stay away.
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.inFolderFacts = {true, ObjectKind::Regular, 1000, 0600, 4096,
                               1000};
       },
       {"Yes: tarvcmd can forward to /run/user/1000/TarvSharedValue now.",
        "receiver: undeclared"},
       {"left behind"}},
      {"nowhere",
       [] {
         // Missing in the folder and under the shared name, so the reason has to give both names.
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.folderOpenProblem = ObjectProblem::Missing;
         fake.openProblem = ObjectProblem::Missing;
       },
       {"No: there is no shared object /run/user/1000/TarvSharedValue, nor "
        "/Name."},
       {}},
      {"no folder: unset and missing",
       [] {},
       {"/Name, the name that all users share, as there is no runtime folder",
        "XDG_RUNTIME_DIR is not set, and /run/user/1000 does not exist."},
       {}},
      {"no folder: relative",
       [] { fake.variable = "run"; },
       {"XDG_RUNTIME_DIR (run) is not an absolute path"},
       {}},
      {"no folder: a symlink",
       [] {
         // A mode of 0777 would also count as open to others; the expected words show that the
         // symlink is what gets reported.
         fake.variable = "/tmp/link";
         fake.folderFacts = {
             {"/tmp/link", FakeFolder(1000, 0777, FolderKind::Symlink)}};
       },
       {"XDG_RUNTIME_DIR (/tmp/link) is a symlink"},
       {}},
      {"no folder: not the user's",
       [] {
         // Two folders fail on their owner. The standard one has mode 0755 besides, yet its owner
         // is what is told, and user 0 appears by number, as the fake gives no name for it.
         fake.variable = "/tmp/theirs";
         fake.folderFacts = {{"/tmp/theirs", FakeFolder(1001)},
                             {"/run/user/1000", FakeFolder(0, 0755)}};
       },
       {"XDG_RUNTIME_DIR (/tmp/theirs) is not the user's: it is owned by bob, "
        "not by alice",
        "/run/user/1000 is not the user's: it is owned by 0"},
       {}},
      {"no folder: open to others",
       [] {
         // The owner is right here, so that the mode alone is at fault.
         fake.variable = "/tmp/open";
         fake.folderFacts = {{"/tmp/open", FakeFolder(1000, 0755)}};
       },
       {"XDG_RUNTIME_DIR (/tmp/open) is open to group or others (mode 0755"},
       {}},
      {"no folder: too long",
       [] {
         // Static, because fake.variable keeps just the pointer and is read after this lambda has
         // returned. The slash and ObjectPathCapacity letters make the path one byte longer than
         // the capacity, the count expected below.
         static const std::string tooLong =
             "/" + std::string(ObjectPathCapacity, 'x');
         fake.variable = tooLong.c_str();
       },
       {"XDG_RUNTIME_DIR is too long a path (" +
        std::to_string(ObjectPathCapacity + 1) + " bytes)"},
       {"xxxx"}},
      {"another user holds the shared name; the user has a folder",
       [] {
         // The user's own receiver would use the folder, so bob's object under the shared name
         // does not stand in its way, and the text must not say that it does.
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.folderOpenProblem = ObjectProblem::Missing;
         fake.facts = {true, ObjectKind::Regular, 1001, 0600, 4096, 1000};
       },
       {"No: /Name is owned by user bob",
        "Another user, bob, holds the name /Name, which all users share.",
        "It does not stop your own receiver, which makes its object in your "
        "runtime folder, /run/user/1000"},
       {"cannot start"}},
      {"another user holds the shared name; the user has no folder",
       [] { fake.facts = {true, ObjectKind::Regular, 1001, 0600, 4096, 1000}; },
       {"Another user, bob, holds the name /Name",
        "Your own receiver cannot start while it does", "run tarvcmd as bob"},
       {"does not stop"}},
      {"another user's that we may not open",
       [] {
         // The open is refused, yet the owner can be told, since listener.refused supplies the
         // facts of the refused object.
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.folderOpenProblem = ObjectProblem::Missing;
         fake.openProblem = ObjectProblem::AccessDenied;
         listener.refused = {true, ObjectKind::Regular, 1001, 0600, 4096, 1000};
       },
       {"permission denied", "Another user, bob, holds the name /Name",
        "It does not stop your own receiver"},
       {}},
      {"our own that we may not open",
       [] {
         // Refused by its mode, 0400, and not by its owner: user 1000 owns it and asks, so nobody
         // else may be said to hold the name.
         fake.openProblem = ObjectProblem::AccessDenied;
         listener.refused = {true, ObjectKind::Regular, 1000, 0400, 4096, 1000};
       },
       {"permission denied", "The receiver runs as another user"},
       {"holds the name"}},
      {"another user's in the user's own folder",
       [] {
         // Another user's object, but in the folder and not under the shared name, so the remark
         // about a name that all users share does not apply.
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.inFolderFacts = {true, ObjectKind::Regular, 1001, 0600, 4096,
                               1000};
       },
       {"No: /run/user/1000/TarvSharedValue is owned by user bob"},
       {"holds the name"}},
      {"a symlink in the user's own folder",
       [] {
         // The remedy has to remove the path in the folder; /dev/shm in the text would send the
         // user to a different object.
         fake.folderFacts = {{"/run/user/1000", FakeFolder()}};
         fake.folderOpenProblem = ObjectProblem::Symlink;
       },
       {"rm /run/user/1000/TarvSharedValue"},
       {"/dev/shm"}},
  };
  for (const auto& c : cases) {
    SetUp();
    // Comes after SetUp, which would undo it, and before the row's own changes. The tests above
    // leave the flag at its default, and so the full texts they expect have no place line.
    fake.folders = true;
    c.arrange();
    // The result is not compared, as the rows mix objects that a forward could reach with ones
    // that it could not.
    CheckSharedObject(&lines);
    std::string text = Joined(lines);
    for (const std::string& word : c.words)
      EXPECT_NE(text.find(word), std::string::npos)
          << c.what << ": no '" << word << "' in:\n"
          << text;
    for (const std::string& word : c.absent)
      EXPECT_EQ(text.find(word), std::string::npos)
          << c.what << ": '" << word << "' in:\n"
          << text;
  }
}

// Every claimant holds the lock while it claims: a claim found with the
// lock free was left by a claimant that ended, and a forward would store
// nothing; with the lock held, a receiver may be taking the object over.
TEST_F(CheckSharedObjectTest, TellsAClaimLeftFromOneAtWork) {
  for (bool held : {false, true}) {
    SetUp();
    fake.facts = {true, ObjectKind::Regular, 1000, 0600, 4096, 1000};
    DeclareFakeReceiver(AsksWake);
    // Puts a claim on the record just declared, passing the record as it now stands in the object.
    ClaimReceiverRecord(
        fake.object.data(),
        ReadReceiverRecord(fake.object.data(), fake.object.size()));
    // The lock is the one difference between the two rounds: 1 makes the check find it held, 0
    // finds it free.
    fake.lockHeldWaits = held ? 1 : 0;
    EXPECT_EQ(CheckSharedObject(&lines),
              held ? ObjectProblem::None : ObjectProblem::ReceiverGone)
        << held;
    std::string text = Joined(lines);
    EXPECT_NE(text.find(held ? "being taken over by one that starts now"
                             : "No: /Name was left by a receiver that ended "
                               "as it took the object over"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(held ? "lock:     held now" : "takes the object over"),
              std::string::npos)
        << text;
  }
}

// A declared receiver answers a sender that waits only where it asks for
// answers and holds the lock to the take, where alone a ticket is taken;
// an undeclared one is told of by its receiver line alone.
TEST_F(CheckSharedObjectTest, SaysWhetherTheReceiverAnswers) {
  // Whole lines with their newline, so that the comparison below also catches words added at the
  // end.
  const std::string given = "  answers:  given to senders that wait\n",
                    none =
                        "  answers:  none: a sender that waits for one is "
                        "told so once its command is taken\n";
  // The fourth row is the telling one: AsksWake | AsksAnswer lacks AsksAcknowledgement, so the
  // answer asked for is still reported as none.
  const struct {
    const char* what;
    bool declared;
    uint32_t asks;
    std::string line;
  } cases[] = {
      {"asked for", true, AsksWake | AsksAcknowledgement | AsksAnswer, given},
      {"asked for alone, beside the lock held", true,
       AsksAcknowledgement | AsksAnswer, given},
      {"not asked for", true, AsksWake | AsksAcknowledgement | AsksFront, none},
      {"asked for without the lock held", true, AsksWake | AsksAnswer, none},
      {"undeclared", false, 0, ""},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.declared)
      DeclareFakeReceiver(c.asks);
    EXPECT_EQ(CheckSharedObject(&lines), ObjectProblem::None) << c.what;
    std::string text = Joined(lines);
    size_t at = text.find("  answers:");
    if (c.line.empty()) {
      // An undeclared receiver gets no answers line, so there is nothing left to compare and the
      // row ends here.
      EXPECT_EQ(at, std::string::npos) << c.what << ":\n" << text;
      continue;
    }
    // Must stop the test rather than just note the failure, because substr throws when given npos
    // as its start.
    ASSERT_NE(at, std::string::npos) << c.what << ":\n" << text;
    EXPECT_EQ(text.substr(at, c.line.size()), c.line) << c.what;
    // After what it asks of forwards, before the lock.
    EXPECT_LT(text.find("  context:"), at) << text;
    EXPECT_GT(text.find("  lock:"), at) << text;
  }
}

// Only a missing object sends the check looking in the other sessions.
TEST_F(CheckSharedObjectTest, AsksAboutOtherSessionsOnlyForAMissingObject) {
  // Set although the open is refused: a check that asked about other sessions here would find one,
  // and its words would show in the report.
  listener.otherSession = true;
  fake.openProblem = ObjectProblem::AccessDenied;
  EXPECT_EQ(CheckSharedObject(&lines), ObjectProblem::AccessDenied);
  EXPECT_EQ(Joined(lines).find("another session"), std::string::npos);
}

}  // namespace
