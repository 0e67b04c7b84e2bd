#include "sorter/category_table.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/settings_store.h"

namespace harlowen {

namespace {

struct Table {
  std::recursive_mutex lock;
  std::array<std::unique_ptr<CategoryRecord>, kCategorySlots> slots;
  int count = 0;
  uint64_t nextSerial = 1;
};

Table& TheTable() {
  static Table table;
  return table;
}

// Gives back the memory of texts and indexes, not only their contents.
void ReleaseRecord(CategoryRecord& record) {
  std::string().swap(record.bank);
  std::string().swap(record.name);
  std::string().swap(record.path);
  CatFreeIndexes(&record);
}

// The slot for a new record under the lock: the highest free one below the count, else the
// one at the count; -1 when all are live.
int ChooseSlotLocked(Table& t) {
  for (int i = t.count - 1; i >= 0; --i) {
    if (!t.slots[i]->inUse) return i;
  }
  if (t.count >= kCategorySlots) return -1;
  if (!t.slots[t.count]) t.slots[t.count] = std::make_unique<CategoryRecord>();
  return t.count++;
}

std::string SubKey(std::string_view section, size_t n) {
  std::string key(section);
  key += "\\cat";
  key += std::to_string(n);
  return key;
}

// Whether a profile file's value reads back empty once saved: NUL, CR and LF are written as
// blanks, and the blanks around a value are not read.
bool EmptyOnceSaved(std::string_view text) {
  return text.find_first_not_of(std::string_view(" \t\r\n\0", 5)) == std::string_view::npos;
}

struct StoredCategory {
  std::string bank, name, path;
  uint16_t moveKey = 0, copyKey = 0;
};

}  // namespace

void CatInit() {
  static std::once_flag once;
  std::call_once(once, [] { TheTable(); });
}

void CatLock() { TheTable().lock.lock(); }
void CatUnlock() { TheTable().lock.unlock(); }

void CatRecordInit(CategoryRecord& record, std::string_view bank, std::string_view name, std::string_view path,
                   uint16_t moveKey, uint16_t copyKey) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  record.bank.assign(bank);
  record.name.assign(name);
  record.path.assign(path);
  CatFreeIndexes(&record);
  record.inUse = true;
  record.moveKey = moveKey;
  record.copyKey = copyKey;
  record.serial = t.nextSerial++;
}

int CatAdd(std::string_view bank, std::string_view name, std::string_view path, uint16_t moveKey, uint16_t copyKey) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  const int slot = ChooseSlotLocked(t);
  if (slot >= 0) CatRecordInit(*t.slots[slot], bank, name, path, moveKey, copyKey);
  return slot;
}

int CatAddBank(std::string_view bank) {
  return CatAdd(bank, kCategoryPlaceholder, kCategoryPlaceholder, 0, 0);
}

void CatRemoveAt(int slot) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  CategoryRecord* record = CatRecordAt(slot);
  if (record == nullptr) return;
  record->inUse = false;
  record->serial = t.nextSerial++;
  std::string().swap(record->bank);
  std::string().swap(record->name);
  std::string().swap(record->path);
}

void CatDelete(std::string_view bank, std::string_view name) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  for (int i = 0; i < t.count; ++i) {
    const CategoryRecord& r = *t.slots[i];
    if (r.inUse && r.bank == bank && r.name == name) CatRemoveAt(i);
  }
}

void CatDeleteBank(std::string_view bank) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  for (int i = 0; i < t.count; ++i) {
    if (t.slots[i]->inUse && t.slots[i]->bank == bank) CatRemoveAt(i);
  }
}

int CatFind(std::string_view bank, std::string_view name) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  for (int i = 0; i < t.count; ++i) {
    const CategoryRecord& r = *t.slots[i];
    if (r.inUse && r.bank == bank && r.name == name) return i;
  }
  return -1;
}

void CatFreeIndexes(CategoryRecord* record) {
  if (record == nullptr) return;
  std::lock_guard lock(TheTable().lock);
  CategoryIndexes().byName.swap(record->indexes.byName);
  CategoryIndexes().bySize.swap(record->indexes.bySize);
}

void CatFreeAllIndexes() {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  for (int i = 0; i < t.count; ++i) CatFreeIndexes(t.slots[i].get());
}

int CatCount() {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  return t.count;
}

CategoryRecord* CatRecordAt(int slot) {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  return slot >= 0 && slot < t.count ? t.slots[slot].get() : nullptr;
}

CategoryRecord* CatLiveRecord(int slot) {
  CategoryRecord* record = CatRecordAt(slot);
  return record != nullptr && record->inUse ? record : nullptr;
}

void CatReset() {
  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  for (auto& slot : t.slots) {
    if (!slot) continue;
    ReleaseRecord(*slot);
    slot->inUse = false;
    slot->serial = t.nextSerial++;
  }
  t.count = 0;
}

bool CatLoad(std::string_view section, const std::string& file, std::string* fault) {
  const bool registry = file.empty();
  const char* iniFile = registry ? nullptr : file.c_str();
  if (fault != nullptr) fault->clear();

  // Read first, outside the category lock: the store has its own.
  std::vector<StoredCategory> stored;
  {
    SettingsBatch batch;
    ProfileKey key;
    ProfileOpen(iniFile, section, key, registry);
    if (!registry) {
      // A file that cannot be read must not wipe the categories. The batch keeps the file as
      // this open read it until the end.
      bool readable = true;
      std::string why = ProfileFileReadError(file, &readable);
      if (readable && ::access(iniFile, F_OK) != 0) {
        readable = false;
        why = file + " could not be read (" + std::strerror(errno) + ")";
      }
      if (fault != nullptr) *fault = why;
      if (!readable) {
        ProfileClose(key);
        return false;
      }
    }
    const int64_t count = std::clamp<int64_t>(ProfileReadInt(key, "catcount", 0), 0, kCategorySlots);
    ProfileClose(key);
    for (int64_t i = 0; i < count; ++i) {
      // A missing entry reads as empty; opening it would create it.
      const std::string sub = SubKey(section, static_cast<size_t>(i));
      if (registry && !ProfileKeyExists(nullptr, sub, true)) continue;
      ProfileOpen(iniFile, sub, key, registry);
      StoredCategory c;
      c.bank = ProfileReadString(key, "bank", "");
      c.name = ProfileReadString(key, "category", "");
      c.path = ProfileReadString(key, "path", "");
      c.moveKey = static_cast<uint16_t>(ProfileReadInt(key, "shortcut", 0) & 0xFFFF);
      c.copyKey = static_cast<uint16_t>(ProfileReadInt(key, "shortcutcopy", 0) & 0xFFFF);
      ProfileClose(key);
      // An entry without bank and name adds nothing, also one that only a save would empty.
      const bool empty = registry ? c.bank.empty() && c.name.empty() : EmptyOnceSaved(c.bank) && EmptyOnceSaved(c.name);
      if (!empty) stored.push_back(std::move(c));
    }
    // Seeded defaults of keys this load created cost nothing when they cannot be written.
    batch.Finish();
  }

  Table& t = TheTable();
  std::lock_guard lock(t.lock);
  const int oldCount = t.count;
  t.count = 0;
  for (const StoredCategory& c : stored) {
    if (!t.slots[t.count]) t.slots[t.count] = std::make_unique<CategoryRecord>();
    CatRecordInit(*t.slots[t.count], c.bank, c.name, c.path, c.moveKey, c.copyKey);
    ++t.count;
  }
  // What an earlier load held above the new count is no longer part of the table.
  for (int i = t.count; i < oldCount; ++i) {
    ReleaseRecord(*t.slots[i]);
    t.slots[i]->inUse = false;
    t.slots[i]->serial = t.nextSerial++;
  }
  if (t.count == 0) CatAddBank(kDefaultBank);
  return true;
}

bool CatSave(std::string_view section, const std::string& file) {
  std::vector<StoredCategory> live;
  {
    Table& t = TheTable();
    std::lock_guard lock(t.lock);
    for (int i = 0; i < t.count; ++i) {
      const CategoryRecord& r = *t.slots[i];
      if (r.inUse) live.push_back({r.bank, r.name, r.path, r.moveKey, r.copyKey});
    }
  }
  const bool registry = file.empty();
  const char* iniFile = registry ? nullptr : file.c_str();
  SettingsBatch batch;
  ProfileKey key;
  for (size_t n = 0; n < live.size(); ++n) {
    const StoredCategory& c = live[n];
    ProfileOpen(iniFile, SubKey(section, n), key, registry);
    ProfileWriteString(key, "bank", c.bank);
    ProfileWriteString(key, "category", c.name);
    ProfileWriteString(key, "path", c.path);
    ProfileWriteInt(key, "shortcut", c.moveKey);
    ProfileWriteInt(key, "shortcutcopy", c.copyKey);
    ProfileClose(key);
  }
  ProfileOpen(iniFile, section, key, registry);
  ProfileWriteInt(key, "catcount", static_cast<int64_t>(live.size()));
  ProfileClose(key);
  return batch.Finish();
}

}  // namespace harlowen
