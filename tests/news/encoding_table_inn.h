#pragma once
// A table of INN2 download cases: each encoding uuenview writes (yEnc, UU, XX, base64) posted to
// a group of its own, downloaded in every order with one connection or four. A suite derives
// from EncodingTableInnSuite<Suite>, whose static GroupOf(encoding) names the group a case
// downloads; each case starts from an empty group table and dup.lst.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/work_handout.h"
#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "support/engine_state.h"

namespace harlowen::test {

inline constexpr char kPostEncodings[] = {'y', 'u', 'x', 'b'};

// Data bytes an encoded line of uuenview carries.
inline int UuenviewBytesPerLine(char encoding) {
  switch (encoding) {
    case 'y':
      return 128;
    case 'b':
      return 57;
    default:
      return 45;
  }
}

// encoding, download order, connections
using EncodingCase = std::tuple<char, int, int>;

inline std::string EncodingCaseName(const testing::TestParamInfo<EncodingCase>& info) {
  return std::string(1, std::get<0>(info.param)) + "_" + OrderName(std::get<1>(info.param)) + "_" +
         std::to_string(std::get<2>(info.param));
}

inline auto EveryEncodingOrderAndConnections() {
  return testing::Combine(testing::ValuesIn(kPostEncodings),
                          testing::Values(kDownloadSequential, kDownloadSets, kDownloadRuns), testing::Values(1, 4));
}

template <class Suite>
class EncodingTableInnSuite : public InnSuite, public testing::WithParamInterface<EncodingCase> {
 protected:
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped()) return;
    ResetGroupTable();
    DupeSetOptions(DupeOptions{});
    GroupAdd(Suite::GroupOf(std::get<0>(GetParam())), inn().Address(), "", "");
  }
  void TearDown() override {
    ResetGroupTable();
    EmptyDupeDatabase();
  }
};

}  // namespace harlowen::test
