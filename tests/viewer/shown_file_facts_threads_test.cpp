// The viewer's facts thread: answers only the latest question, and warms the checksum cache
// for the next file. Run under ThreadSanitizer.
#include "viewer/shown_file_facts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/window_target.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "sorter/dupe_lookup.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// A subject lookup that waits until it is let go.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  // entered tells the test that the worker has reached the lookup, and open lets the worker go on;
  // both are read and written only under mutex and waited on through changed.
  bool entered = false;
  bool open = false;
  // Runs on the facts thread inside the first subject lookup; it reports entry and then blocks
  // until Open, holding question 1 in progress.
  void Enter() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  void WaitEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// The path comes from the serial; for example, serial 2 gives "/nowhere/2.jpg", which the second
// lookup returns as its subject.
ShownFileQuestion SubjectQuestion(uint64_t serial, WindowOpeners::SubjectByContents subject) {
  ShownFileQuestion question;
  question.serial = serial;
  question.path = "/nowhere/" + std::to_string(serial) + ".jpg";
  question.subject = std::move(subject);
  return question;
}

TEST(ShownFileFactsThreads, OnlyTheLatestQuestionIsAnswered) {
  auto window = std::make_shared<RecordingWindowTarget>();
  ShownFileFacts facts(window);
  Gate gate;
  facts.Ask(SubjectQuestion(1, [&](const std::string&, std::string& subject) {
    gate.Enter();
    subject = "one";
    return true;
  }));
  // Question 2 is asked only after the worker is surely inside question 1, so question 1 is known
  // to be stale when it finishes.
  gate.WaitEntered();
  // Asked while the first is being worked out: the first answer is stale and never posted.
  facts.Ask(SubjectQuestion(2, [](const std::string& path, std::string& subject) {
    subject = path;
    return true;
  }));
  gate.Open();
  // Waits until one facts message has been posted to the window.
  ASSERT_TRUE(window->WaitFor(kShownFileFactsMessage, 1));
  ShownFileAnswer answer;
  // Question 1 was outrun by question 2, so there is nothing to take for it.
  EXPECT_FALSE(facts.Take(1, &answer));
  ASSERT_TRUE(facts.Take(2, &answer));
  EXPECT_TRUE(answer.subjectDone);
  EXPECT_TRUE(answer.hasSubject);
  EXPECT_EQ(answer.subject, "/nowhere/2.jpg");
  // Dupes were not asked for in this question, so that part is not done.
  EXPECT_FALSE(answer.dupesDone);
  EXPECT_FALSE(facts.Take(2, &answer));  // once
  facts.Stop();
  const auto messages = window->Messages();
  ASSERT_EQ(messages.size(), 1u);
  // The single posted message carries the answered serial in wParam.
  EXPECT_EQ(messages[0].wParam, 2);
  facts.Ask(SubjectQuestion(3, {}));  // after Stop: nothing
}

TEST(ShownFileFactsThreads, LooksUpDuplicatesAndWarmsTheNextFilesChecksums) {
  test::TempDir dir;
  // The global category and checksum tables are set up and emptied, so nothing from an earlier
  // test is found.
  CatInit();
  CrcTableInit();
  CrcTableClear();
  CatReset();
  ::mkdir(dir.File("cat").c_str(), 0755);
  dir.Write("cat/a.jpg", "first picture");
  dir.Write("cat/b.jpg", "other picture");
  dir.Write("a.jpg", "first picture");
  dir.Write("b.jpg", "other picture");
  // The catalogued folder holds a same-content copy of each loose file, so a.jpg and b.jpg each
  // have one duplicate.
  CatScanFolder(CatAdd("bank", "cat", dir.File("cat"), 0, 0));
  auto window = std::make_shared<RecordingWindowTarget>();
  {
    ShownFileFacts facts(window);
    ShownFileQuestion question;
    question.serial = 7;
    question.path = dir.File("a.jpg");
    question.dupes = true;
    facts.Ask(question);
    // Asks for b.jpg's checksums to be read in the background; no answer is posted for it.
    facts.LookAhead(dir.File("b.jpg"), ViewerOptions(), "", "");
    ASSERT_TRUE(window->WaitFor(kShownFileFactsMessage, 1));
    ShownFileAnswer answer;
    ASSERT_TRUE(facts.Take(7, &answer));
    ASSERT_TRUE(answer.dupesDone);
    ASSERT_EQ(answer.dupes.Size(), 1u);
    EXPECT_EQ(answer.dupes[0].kind, DupeKind::kDuplicate);
    // With kDupesCachedOnly, the lookup succeeds only once b.jpg's checksum is in the cache, which
    // shows that the look-ahead filled it.
    EXPECT_TRUE(test::Eventually([&] {
      DupeList list;
      return CatFindDupes(list, dir.File("b.jpg"), ViewerOptions(), "", "", kDupesCachedOnly) && list.Size() == 1;
    }));
  }  // stopped and joined here
  EXPECT_EQ(window->Count(kShownFileFactsMessage), 1u);  // the look-ahead posts nothing
  // The tables are global and are emptied again for later tests.
  CatReset();
  CrcTableClear();
}

}  // namespace
}  // namespace harlowen
