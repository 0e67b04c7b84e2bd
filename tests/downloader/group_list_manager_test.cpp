// The group list mirror: row texts, which rows a refresh rewrites, and when it saves.
#include "downloader/group_list_manager.h"

#include <QSignalSpy>

#include <array>
#include <string>

#include "articles/config.h"
#include "downloader/groups_test_support.h"
#include "platform/settings_store.h"

namespace harlowen {
namespace {

using Row = std::array<std::string, TGroupListManager::kColumns>;

class GroupListManagerTest : public test::GroupsTest {
 protected:
  static int64_t StoredPointer(int index) {
    SettingsStoreReload();
    ProfileKey key;
    ProfileOpen(nullptr, RegKeyName() + "\\group" + std::to_string(index), key, true);
    int64_t value = ProfileReadInt(key, "pointer", -99);
    ProfileClose(key);
    return value;
  }
};

TEST_F(GroupListManagerTest, RowsShowNumbersDashesAndTheEnableFlag) {
  AddGroups({"alt.fresh", "alt.known", "alt.held", "alt.off"});
  {
    GroupHold hold;
    GroupRecord* known = GroupAtIndex(1);
    known->serverLow = 20;
    known->serverHigh = 90;
    known->pointer = 41;
    GroupRecord* held = GroupAtIndex(2);
    held->serverLow = 5;
    held->lowestSeen = 12;
    held->serverHigh = 70;
    GroupAtIndex(3)->enable = 0;
  }
  TGroupListManager manager(RegKeyName(), false);
  manager.Refresh(false);
  ASSERT_EQ(4, manager.rowCount());
  EXPECT_EQ((Row{"alt.fresh", "Yes", "1", "-", "-"}), manager.Row(0));
  EXPECT_EQ((Row{"alt.known", "Yes", "42", "20", "90"}), manager.Row(1));
  // Low is the larger of the server's low and the lowest header held.
  EXPECT_EQ((Row{"alt.held", "Yes", "1", "12", "70"}), manager.Row(2));
  EXPECT_EQ((Row{"alt.off", "No", "1", "-", "-"}), manager.Row(3));
  EXPECT_EQ("Cur", manager.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString());
  EXPECT_EQ(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter),
            manager.data(manager.index(1, TGroupListManager::kCur), Qt::TextAlignmentRole).value<Qt::Alignment>());
}

TEST_F(GroupListManagerTest, RefreshRewritesOnlyChangedRowsAndSavesOnlyTheTablesOwnChanges) {
  AddGroups({"alt.a", "alt.b", "alt.c"});
  TGroupListManager manager(RegKeyName(), true);
  ASSERT_TRUE(manager.Refresh(false).saved);
  QSignalSpy changed(&manager, &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(&manager, &QAbstractItemModel::rowsInserted);

  // Nothing changed: no signal, no save.
  TGroupListManager::RefreshResult quiet = manager.Refresh(false);
  EXPECT_FALSE(quiet.changed);
  EXPECT_FALSE(quiet.saved);
  EXPECT_EQ(0, changed.count());

  // One group's pointer moved: its row alone. The place is the run-state saver's to store, not
  // the window thread's.
  const int64_t stored = StoredPointer(1);
  {
    GroupHold hold;
    GroupAtIndex(1)->pointer = 7;
  }
  TGroupListManager::RefreshResult one = manager.Refresh(false);
  EXPECT_TRUE(one.changed);
  EXPECT_FALSE(one.saved);
  ASSERT_EQ(1, changed.count());
  EXPECT_EQ(1, changed[0][0].toModelIndex().row());
  EXPECT_EQ(1, changed[0][1].toModelIndex().row());
  EXPECT_EQ("8", manager.Row(1)[TGroupListManager::kCur]);
  EXPECT_EQ(stored, StoredPointer(1));
  // An edit forces the refresh, which saves the table as it stands.
  EXPECT_TRUE(manager.Refresh(true).saved);
  EXPECT_EQ(7, StoredPointer(1));

  // An appended group adds a row and rewrites every row.
  changed.clear();
  AddGroups({"alt.d"});
  EXPECT_TRUE(manager.Refresh(false).saved);
  EXPECT_EQ(1, inserted.count());
  EXPECT_EQ(4, changed.count());
  EXPECT_EQ("alt.d", manager.Row(3)[TGroupListManager::kName]);

  // A deleted one removes the last row, and the rows follow the table.
  QSignalSpy removed(&manager, &QAbstractItemModel::rowsRemoved);
  GroupDelete(0);
  manager.Refresh(false);
  EXPECT_EQ(1, removed.count());
  ASSERT_EQ(3, manager.rowCount());
  EXPECT_EQ("alt.b", manager.Row(0)[TGroupListManager::kName]);
}

TEST_F(GroupListManagerTest, WithoutTheSaveSwitchNothingIsSaved) {
  AddGroups({"alt.a"});
  TGroupListManager manager(RegKeyName(), false);
  EXPECT_FALSE(manager.Refresh(true).saved);
  EXPECT_EQ(-99, StoredPointer(0));
}

}  // namespace
}  // namespace harlowen
