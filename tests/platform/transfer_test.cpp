// Moves to another file system racing with other programs, and cut short by a kill.
#include <dirent.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_utils.h"
#include "platform/temp_files.h"
#include "support/file_races.h"
#include "support/other_file_system.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using Files = std::map<std::string, std::string>;
using test::Arrive;
using test::RenameLimits;

// Every entry in the folder, hidden ones too, with its bytes.
Files FilesIn(const std::string& folder) {
  Files files;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") files[name] = test::ReadFile(folder + "/" + name);
    }
    ::closedir(dir);
  }
  return files;
}

void Append(const std::string& path, const char* bytes) {
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fputs(bytes, f);
  std::fclose(f);
}

void Empty(const std::string& folder) {
  for (const auto& [name, bytes] : FilesIn(folder)) std::remove((folder + "/" + name).c_str());
}

// For the calling thread only: root loses the capabilities that pass over file modes.
bool ObeyFileModes() {
  if (::geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[0].effective &= ~(1u << cap);
  return ::syscall(SYS_capset, &header, data) == 0;
}

class StepHook {
 public:
  explicit StepHook(std::function<void(TransferStep, const std::string&)> hook) {
    SetTransferStepHookForTests(std::move(hook));
  }
  ~StepHook() { SetTransferStepHookForTests(nullptr); }
  StepHook(const StepHook&) = delete;
  StepHook& operator=(const StepHook&) = delete;
};

class TransferRace : public ::testing::Test {
 protected:
  void SetUp() override {
    if (other_.path().empty()) GTEST_SKIP() << other_.why();
    ASSERT_EQ(::mkdir(Pics().c_str(), 0755), 0);
  }
  std::string Pics() const { return here_.File(pics_); }
  std::string Source() const { return Pics() + "/a.jpg"; }
  std::string Destination() const { return other_.File("a.jpg"); }
  // A fresh picture to move and nothing at the destination.
  void Fresh() {
    Empty(Pics());
    Empty(other_.path());
    Arrive(Source(), "picture");
  }

  test::TempDir here_;
  test::OtherFileSystemDir other_{here_.path()};
  std::string pics_ = "pics";
};

TEST_F(TransferRace, NoInterleavingRemovesAFileThatWasNotTheOneCopied) {
  using Step = TransferStep;
  const std::string source = Source();
  const std::string destination = Destination();
  struct Case {
    const char* what;
    std::function<void(Step, const std::string&)> meanwhile;
    TransferResult result;
    Files pics;   // What the source's folder holds after, hidden files too.
    Files other;  // And the destination's.
    // The steps reached: Copied, Named, Taken out. A source seen to differ before it is taken
    // out is not even taken out of sight for a moment.
    std::string steps = "CNT";
    const char* kept = "a.jpg";  // Where the file at the source's name stays, when it stays.
  } cases[] = {
      {"nothing happens", [](Step, const std::string&) {}, TransferResult::kDone, {}, {{"a.jpg", "picture"}}},
      {"a newer picture renamed over the source during the copy",
       [&](Step step, const std::string&) {
         if (step == Step::kCopied) Arrive(source, "newer");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "newer"}}, {{"a.jpg", "picture"}}, "C"},
      {"a newer picture renamed over the source before it is taken out",
       [&](Step step, const std::string&) {
         if (step == Step::kNamed) Arrive(source, "newer");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "newer"}}, {{"a.jpg", "picture"}}},
      {"a newer picture takes the source's name once it is taken out",
       [&](Step step, const std::string&) {
         if (step == Step::kTakenOut) Arrive(source, "newer");
       },
       TransferResult::kDone, {{"a.jpg", "newer"}}, {{"a.jpg", "picture"}}},
      {"newer pictures both before and after the take-out",
       [&](Step step, const std::string&) {
         if (step == Step::kNamed) Arrive(source, "newer");
         if (step == Step::kTakenOut) Arrive(source, "newest");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "newest"}, {"a(1).jpg", "newer"}}, {{"a.jpg", "picture"}}, "CNT",
       "a(1).jpg"},
      {"the source removed",
       [&](Step step, const std::string&) {
         if (step == Step::kNamed) std::remove(source.c_str());
       },
       TransferResult::kDone, {}, {{"a.jpg", "picture"}}, "CN"},
      {"the source written to in place",
       [&](Step step, const std::string&) {
         if (step == Step::kNamed) Append(source, " and more");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "picture and more"}}, {{"a.jpg", "picture"}}},
      {"the source written to once taken out",
       [&](Step step, const std::string& path) {
         if (step == Step::kTakenOut) Append(path, " and more");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "picture and more"}}, {{"a.jpg", "picture"}}},
      {"the copy replaced before the source is taken out",
       [&](Step step, const std::string&) {
         if (step == Step::kNamed) Arrive(destination, "someone else's");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "picture"}}, {{"a.jpg", "someone else's"}}},
      {"the copy replaced once the source is taken out",
       [&](Step step, const std::string&) {
         if (step == Step::kTakenOut) Arrive(destination, "someone else's");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "picture"}}, {{"a.jpg", "someone else's"}}},
      {"the copy replaced and a newer picture at the source's name once it is taken out",
       [&](Step step, const std::string&) {
         if (step != Step::kTakenOut) return;
         Arrive(destination, "someone else's");
         Arrive(source, "newer");
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "newer"}, {"a(1).jpg", "picture"}},
       {{"a.jpg", "someone else's"}}, "CNT", "a(1).jpg"},
      {"the copy removed once the source is taken out",
       [&](Step step, const std::string&) {
         if (step == Step::kTakenOut) std::remove(destination.c_str());
       },
       TransferResult::kCopiedSourceKept, {{"a.jpg", "picture"}}, {}},
  };
  for (const bool flagsMissing : {false, true}) {
    RenameLimits renames(flagsMissing, false);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (flagsMissing ? ", renames without flags" : ""));
      Fresh();
      std::string steps;
      StepHook hook([&](Step step, const std::string& path) {
        if (step == Step::kLinked) return;  // (Naming the copy, without flags.)
        steps += step == Step::kCopied ? 'C' : step == Step::kNamed ? 'N' : 'T';
        c.meanwhile(step, path);
      });
      std::string error, kept = "(not said)";
      EXPECT_EQ(TransferFile(destination, source, true, {}, &error, &kept), c.result) << error;
      if (c.result == TransferResult::kCopiedSourceKept) {
        EXPECT_EQ(kept, Pics() + "/" + c.kept) << error;
      }
      EXPECT_EQ(steps, c.steps);
      EXPECT_EQ(error.empty(), c.result == TransferResult::kDone) << error;
      EXPECT_EQ(FilesIn(Pics()), c.pics);
      EXPECT_EQ(FilesIn(other_.path()), c.other);
    }
  }
}

// A source whose folder turned read-only once it was taken out can neither go nor go back: it
// stays under its hidden name, and that is the name the transfer gives.
TEST_F(TransferRace, ASourceThatCannotGoBackIsNamedWhereItStays) {
  Fresh();
  std::string takenOut, error, kept;
  TransferResult result = TransferResult::kFailed;
  StepHook hook([&](TransferStep step, const std::string& path) {
    if (step != TransferStep::kTakenOut) return;
    takenOut = path;
    ASSERT_EQ(::chmod(Pics().c_str(), 0555), 0);
  });
  std::thread mover([&] {
    ASSERT_TRUE(ObeyFileModes());
    result = TransferFile(Destination(), Source(), true, {}, &error, &kept);
  });
  mover.join();
  ASSERT_EQ(::chmod(Pics().c_str(), 0755), 0);
  EXPECT_EQ(result, TransferResult::kCopiedSourceKept) << error;
  ASSERT_FALSE(takenOut.empty());
  EXPECT_EQ(kept, takenOut) << error;
  EXPECT_EQ(test::ReadFile(takenOut), "picture");
  EXPECT_EQ(test::ReadFile(Destination()), "picture");
}

// Where renames can neither refuse to replace nor exchange (some network file systems), a move
// within one file system links the file to its new name and removes the old one, and a
// confirmed replacement is a check and a rename: neither may remove a file that took a name
// meanwhile. Without hard links too, no rename refuses to replace: a confirmed replacement
// still works, and what it took out of the way still goes back.
TEST_F(TransferRace, WithoutRenameFlagsNoInterleavingRemovesANewerFile) {
  using Step = TransferStep;
  const std::string cats = here_.File("cats");
  ASSERT_EQ(::mkdir(cats.c_str(), 0755), 0);
  const std::string source = Source();
  const std::string destination = cats + "/a.jpg";
  struct Case {
    const char* what;
    bool needsLinks;
    bool move;
    const char* before;  // At the destination before, confirmed; none when null.
    std::function<void(Step, const std::string&)> meanwhile;
    std::vector<bool> answers;  // To each question in turn.
    TransferResult result;
    Files pics;
    Files cats;
  } cases[] = {
      {"a move", true, true, nullptr, [](Step, const std::string&) {}, {}, TransferResult::kDone, {},
       {{"a.jpg", "picture"}}},
      {"a newer picture renamed over the old name once the new one is linked", true, true, nullptr,
       [&](Step step, const std::string& path) {
         if (step == Step::kLinked && path == source) Arrive(source, "newer");
       },
       {}, TransferResult::kDone, {{"a.jpg", "newer"}}, {{"a.jpg", "picture"}}},
      {"the old name removed once the new one is linked", true, true, nullptr,
       [&](Step step, const std::string& path) {
         if (step == Step::kLinked && path == source) std::remove(source.c_str());
       },
       {}, TransferResult::kDone, {}, {{"a.jpg", "picture"}}},
      {"a confirmed copy over an older picture", false, false, "older", [](Step, const std::string&) {}, {true},
       TransferResult::kDone, {{"a.jpg", "picture"}}, {{"a.jpg", "picture"}}},
      {"a newer picture takes the name of the confirmed one once that is taken out", true, true, "older",
       [&](Step step, const std::string&) {
         if (step == Step::kTakenOut) Arrive(destination, "newer");
       },
       {true, false}, TransferResult::kNotReplaced, {{"a.jpg", "picture"}},
       {{"a.jpg", "newer"}, {"a(1).jpg", "older"}}},
  };
  for (const bool noLinks : {false, true}) {
    RenameLimits renames(true, noLinks);
    for (const Case& c : cases) {
      if (noLinks && c.needsLinks) continue;
      SCOPED_TRACE(std::string(c.what) + (noLinks ? ", without hard links" : ""));
      Fresh();
      Empty(cats);
      if (c.before != nullptr) Arrive(destination, c.before);
      size_t asked = 0;
      const MayReplace answer = [&](const std::string&) { return asked < c.answers.size() && c.answers[asked++]; };
      std::function<void(Step, const std::string&)> once = c.meanwhile;
      StepHook hook([&](Step step, const std::string& path) {
        if (once) once(step, path);
        if (step == Step::kTakenOut) once = nullptr;
      });
      std::string error;
      EXPECT_EQ(TransferFile(destination, source, c.move, answer, &error), c.result) << error;
      EXPECT_EQ(asked, c.answers.size());
      EXPECT_EQ(FilesIn(Pics()), c.pics);
      EXPECT_EQ(FilesIn(cats), c.cats);
    }
  }
}

// Another program renames a newer picture over the source at a moment that varies from round to
// round, over the whole end of the move: whenever it lands, the newer picture is there after.
using TransferRaceThreads = TransferRace;

TEST_F(TransferRaceThreads, ANewerPictureRenamedOverTheSourceAtAnyMomentStays) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int64_t> copied{0};
  SetTransferHookForTests([&](const std::string&) { copied = Clock::now().time_since_epoch().count(); });
  // How long the end of a move takes here, to spread the racing renames over it.
  Clock::duration tail{};
  for (int round = 0; round < 5; ++round) {
    Fresh();
    ASSERT_EQ(TransferFile(Destination(), Source(), true), TransferResult::kDone);
    const Clock::duration took = Clock::now() - Clock::time_point(Clock::duration(copied.load()));
    tail = round == 0 ? took : std::min(tail, took);
  }
  for (int round = 0; round < 300 && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    Fresh();
    copied = 0;
    const Clock::duration delay = tail * (round % 100) / 80;
    // Written beforehand: at its moment the racer only renames.
    const std::string newer = here_.File("newer.jpg");
    Arrive(newer, "newer");
    std::thread racer([&] {
      while (copied.load() == 0) std::this_thread::yield();
      const Clock::time_point at = Clock::time_point(Clock::duration(copied.load())) + delay;
      while (Clock::now() < at) {
      }
      EXPECT_EQ(std::rename(newer.c_str(), Source().c_str()), 0);
    });
    std::string error;
    const TransferResult result = TransferFile(Destination(), Source(), true, {}, &error);
    racer.join();
    EXPECT_TRUE(result == TransferResult::kDone || result == TransferResult::kCopiedSourceKept) << error;
    EXPECT_EQ(FilesIn(Pics()), (Files{{"a.jpg", "newer"}})) << error;
    EXPECT_EQ(FilesIn(other_.path()), (Files{{"a.jpg", "picture"}}));
  }
  SetTransferHookForTests(nullptr);
}

// Cut short by a kill at each step, a move leaves every file whole; what it had taken out of the
// way comes back under its name (or a numbered one) with the next move out of that folder.
TEST_F(TransferRace, AKillAtAnyStepLeavesEveryFileUnderANameToFind) {
  using Step = TransferStep;
  struct Case {
    const char* what;
    Step killedAt;
    const char* newer;   // Renamed over the source before it is taken out, when given.
    const char* newest;  // Renamed onto its name once it is taken out, when given.
    Files pics;          // The source's folder once the next move out of it is done.
    Files other;         // What the destination's folder shows.
  } cases[] = {
      {"during the copy", Step::kCopied, nullptr, nullptr, {{"a.jpg", "picture"}}, {}},
      {"once the copy is named", Step::kNamed, nullptr, nullptr, {{"a.jpg", "picture"}}, {{"a.jpg", "picture"}}},
      {"once the source is taken out", Step::kTakenOut, nullptr, nullptr, {{"a.jpg", "picture"}},
       {{"a.jpg", "picture"}}},
      {"once a newer picture was taken out", Step::kTakenOut, "newer", nullptr, {{"a.jpg", "newer"}},
       {{"a.jpg", "picture"}}},
      {"once a newer picture was taken out and another took its name", Step::kTakenOut, "newer", "newest",
       {{"a.jpg", "newest"}, {"a(1).jpg", "newer"}}, {{"a.jpg", "picture"}}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own: the first move out of a folder in a run is the one that looks.
    pics_ = "pics" + std::to_string(++index);
    ASSERT_EQ(::mkdir(Pics().c_str(), 0755), 0);
    Fresh();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SetTransferStepHookForTests([&](Step step, const std::string&) {
        if (step == Step::kNamed && c.newer != nullptr) Arrive(Source(), c.newer);
        if (step == Step::kTakenOut && c.newest != nullptr) Arrive(Source(), c.newest);
        if (step == c.killedAt) ::kill(::getpid(), SIGKILL);
      });
      TransferFile(Destination(), Source(), true);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    Arrive(Pics() + "/b.jpg", "another picture");
    std::string error;
    EXPECT_EQ(TransferFile(other_.File("b.jpg"), Pics() + "/b.jpg", true, {}, &error), TransferResult::kDone)
        << error;
    EXPECT_EQ(FilesIn(Pics()), c.pics);
    Files shown;
    for (const auto& [name, bytes] : FilesIn(other_.path()))
      if (name[0] != '.' && name != "b.jpg") shown[name] = bytes;
    EXPECT_EQ(shown, c.other);
  }
}

}  // namespace
}  // namespace harlowen
