/*
 * Checks that InternString and InternStrings map equal texts to one stored copy, cut at the first
 * NUL, and that both "Null" and a null pointer give NullText. Further tests push megabytes of text
 * through the arena, reserve table room ahead of time, and intern from eight threads at once. The
 * two death tests run in a child process, so start-up state and an address-space limit are
 * observed before that process has interned anything else.
 */
#include "articles/intern.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace harlowen {
namespace {

TEST(Intern, EqualTextsGiveOnePointer) {
  std::string a = "alt.binaries.pictures";
  std::string b = "alt.binaries.pictures";
  const char* first = InternString(a.c_str());
  EXPECT_EQ(InternString(b.c_str()), first);
  EXPECT_EQ(InternString(std::string_view(b)), first);
  // The result is a stored copy, not the caller's buffer.
  EXPECT_NE(first, a.c_str());
  EXPECT_STREQ(first, "alt.binaries.pictures");
  EXPECT_NE(InternString("alt.binaries.pictures.x"), first);
  // The 26 bytes are the 21-character name, a NUL and "tail". Interning stops at the NUL, so this
  // is the same text.
  EXPECT_EQ(InternString(std::string_view("alt.binaries.pictures\0tail", 26)), first);
  EXPECT_STREQ(InternString(""), "");
}

TEST(Intern, ManyAtOnceGiveTheSamePointers) {
  const std::string_view texts[] = {"Null", "batch subject (1/2)", "", "batch subject (1/2)", "batch poster",
                                    std::string_view("batch poster\0tail", 17)};
  const char* out[std::size(texts)];
  InternStrings(texts, std::size(texts), out);
  // A batch gives each entry the pointer a single call would, including duplicates within the
  // batch.
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(out[i], InternString(texts[i])) << i;
  EXPECT_EQ(out[0], NullText);
  EXPECT_EQ(out[1], out[3]);
  EXPECT_EQ(out[4], out[5]);
}

// Megabytes of text, past the arena's first commits: each text reads back whole, is found
// again, and a header field holding it names the same text.
TEST(Intern, LongRunsOfTextStayWholeAndFieldsNameThem) {
  std::vector<std::string> texts;
  std::vector<const char*> interned;
  for (int i = 0; i < 3000; ++i) {
    // Each text is about 1 KB, so 3000 of them come to roughly 3 MB.
    texts.push_back("arena text " + std::to_string(i) + " " + std::string(1000, static_cast<char>('a' + i % 26)));
    interned.push_back(InternString(texts.back()));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_STREQ(interned[i], texts[i].c_str());
    ASSERT_EQ(InternString(texts[i]), interned[i]);
    InternedText field;
    field = interned[i];
    // InternedText converts back to the exact pointer assigned to it. Default-constructed, it
    // gives nullptr.
    ASSERT_EQ(static_cast<const char*>(field), interned[i]);
  }
  InternedText field;
  EXPECT_EQ(static_cast<const char*>(field), nullptr);
  field = NullText;
  EXPECT_EQ(static_cast<const char*>(field), NullText);
}

// Room made ahead takes that many new texts without the table growing under them.
TEST(Intern, ReservedRoomTakesItsTextsWithoutGrowing) {
  auto slots = [] {
    std::string stats = GlobstrStats();
    // Only the part of the statistics from the BLA= field onward is compared.
    return stats.substr(stats.find("BLA="));
  };
  constexpr int kTexts = 50000;
  InternReserve(kTexts);
  const std::string reserved = slots();
  std::vector<const char*> interned;
  for (int i = 0; i < kTexts; ++i) interned.push_back(InternString("reserved text " + std::to_string(i)));
  // That part must be unchanged after 50000 new texts, showing the reservation covered them.
  EXPECT_EQ(slots(), reserved);
  for (int i = 0; i < kTexts; ++i) {
    ASSERT_EQ(InternString("reserved text " + std::to_string(i)), interned[static_cast<size_t>(i)]);
  }
}

TEST(Intern, NullTextIsTheInternedNull) {
  EXPECT_STREQ(NullText, "Null");
  EXPECT_EQ(InternString("Null"), NullText);
  EXPECT_EQ(InternString(static_cast<const char*>(nullptr)), NullText);
  GlobstrSync();  // takes and releases the start-up mutex
}

// Needs a process of its own: any interning before it would change the count.
TEST(InternDeathTest, StatsRightAfterStartUpCountTheNullText) {
  // The threadsafe style re-runs the test binary for the child, so the child starts without the
  // parent's interned texts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GlobstrInit();
        std::string stats = GlobstrStats();
        std::exit(stats.rfind("T=1 DM=1 DA=1 BA=4 BF=0 ", 0) == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A process limited in address space (ulimit -v) reserves a smaller arena and works within it.
TEST(InternDeathTest, AnAddressSpaceLimitGivesASmallerArena) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          // The first field of /proc/self/statm is the process's total size in pages.
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{2} << 30);
        if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
        const char* text = InternString("under a limit");
        InternedText field;
        field = text;
        bool ok = intern_arena::bytes < (size_t{1} << 31) && std::strcmp(field, "under a limit") == 0 &&
                  InternString(std::string("under a limit")) == text;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(InternThreads, EightThreads) {
  constexpr int kThreads = 8;
  constexpr int kTexts = 20000;
  std::vector<std::vector<const char*>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      std::vector<const char*>& mine = results[static_cast<size_t>(t)];
      mine.resize(kTexts);
      // Each thread walks the same texts from a different starting point.
      for (int k = 0; k < kTexts; ++k) {
        // Adding a constant modulo 20000 visits every index exactly once, so each thread fills all
        // slots from its own start. Thread 7, for example, starts at 17521.
        int i = (k + t * 2503) % kTexts;
        mine[static_cast<size_t>(i)] = InternString("poster" + std::to_string(i) + "@example.com");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kTexts; ++i) {
    const char* expected = results[0][static_cast<size_t>(i)];
    ASSERT_EQ(std::string(expected), "poster" + std::to_string(i) + "@example.com");
    // Every thread must have received the first thread's pointer for each text.
    for (int t = 1; t < kThreads; ++t) ASSERT_EQ(results[static_cast<size_t>(t)][static_cast<size_t>(i)], expected);
  }
}

}  // namespace
}  // namespace harlowen
