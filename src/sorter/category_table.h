#pragma once
// The category table: the folders the sorter files pictures into, grouped in banks. One table
// per process, shared by every viewer, the category dialogs, the scans and the duplicate
// lookups. A category's identity is its slot; slots below the count hold a record, live or
// free, and a free one is reused by the next add. A bank lives while one live record names it;
// a bank without categories keeps a "PLACEHOLDER" record (name and path), never listed. Bank
// and category names compare byte for byte.
//
// Every change of the table and every read of a record happens under the category lock
// (recursive). Records never move or die: after the lock was let go a holder looks its slot up
// again and compares `serial` to know it is still the same category.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sorter/category_index.h"
#include "sorter/viewer_options.h"

namespace harlowen {

constexpr int kCategorySlots = 1024;
constexpr std::string_view kCategoryPlaceholder = "PLACEHOLDER";
constexpr std::string_view kDefaultBank = "default bank";

// Hot keys keep the 16-bit encoding of the .cat files: the key code (Windows virtual-key
// numbers) in the low 13 bits and three modifier bits, so a .cat file passes unchanged between
// this program and one made on Windows.
constexpr uint16_t kShortCutKeyMask = 0x1FFF;
constexpr uint16_t kShortCutShift = 0x2000;
constexpr uint16_t kShortCutCtrl = 0x4000;
constexpr uint16_t kShortCutAlt = 0x8000;
constexpr uint16_t kShortCutModifiers = kShortCutShift | kShortCutCtrl | kShortCutAlt;

struct CategoryRecord {
  std::string bank;
  std::string name;  // kCategoryPlaceholder: only keeps its bank alive
  std::string path;  // the category's folder
  CategoryIndexes indexes;
  bool inUse = false;
  uint16_t moveKey = 0;  // 0: none
  uint16_t copyKey = 0;
  uint64_t serial = 0;   // changes whenever the slot gets another category or is freed

  bool IsPlaceholder() const { return name == kCategoryPlaceholder; }
};

// Once per process; later calls do nothing. The table works before it too.
void CatInit();
// Fills a record in place: the texts, in use, empty indexes, the hot keys, a new serial.
void CatRecordInit(CategoryRecord& record, std::string_view bank, std::string_view name, std::string_view path,
                   uint16_t moveKey, uint16_t copyKey);
// The slot of the new category: the highest free slot below the count, else a new one. -1
// with every one of the kCategorySlots live. No check for an existing bank and name.
int CatAdd(std::string_view bank, std::string_view name, std::string_view path, uint16_t moveKey, uint16_t copyKey);
// Adds the bank's placeholder record.
int CatAddBank(std::string_view bank);
// Frees the slot; its indexes stay until the slot is reused or CatFreeAllIndexes runs.
void CatRemoveAt(int slot);
// Frees every live record of that bank and name; of the bank (placeholders included).
void CatDelete(std::string_view bank, std::string_view name);
void CatDeleteBank(std::string_view bank);
// Lowest live slot with that bank and name, or -1.
int CatFind(std::string_view bank, std::string_view name);
// Empties a record's indexes (nothing for null); all slots below the count, free ones too.
void CatFreeIndexes(CategoryRecord* record);
void CatFreeAllIndexes();
void CatLock();
void CatUnlock();
class CatLockHold {
 public:
  CatLockHold() { CatLock(); }
  ~CatLockHold() { CatUnlock(); }
  CatLockHold(const CatLockHold&) = delete;
  CatLockHold& operator=(const CatLockHold&) = delete;
};

// Under the lock: the slot count, and the record of a slot below it (null otherwise); the
// live one only (null for a free slot).
int CatCount();
CategoryRecord* CatRecordAt(int slot);
CategoryRecord* CatLiveRecord(int slot);
// Empties the table (tests and benchmarks).
void CatReset();

// Replaces the table by the stored categories: with an empty `file` the registry key
// `section` with its sub-keys "<section>\cat<n>", else the profile (.cat) file's sections
// of those names. An entry with an empty bank and category takes no slot; no category at all
// gives the bank "default bank". False (table unchanged) when `file` cannot be read; `fault`
// then says why, or, after a load, what of the file was passed over (ProfileFileReadError).
bool CatLoad(std::string_view section, const std::string& file, std::string* fault = nullptr);
// Writes the live categories, numbered densely from 0, and "catcount"; each file is written
// once. False when that failed (SettingsStoreLastError() says why; the old file stays).
bool CatSave(std::string_view section, const std::string& file);

// "Shift+", "Ctrl+", "Alt+" and the key's name ("F3", "A", "PgUp", "Num *", ";"); "" for a
// key without a name.
std::string ShortCutText(uint16_t shortcut);
// Each bank name once, in slot order.
std::vector<std::string> CatBankNames();
struct CategoryLabel {
  int slot;
  std::string text;  // "name (Ctrl+A/Shift+F3)", "name (/F2)", "name"
};
// The bank's categories in slot order, placeholders left out.
std::vector<CategoryLabel> CatCategoryLabels(std::string_view bank);

// The slot whose move or copy key is the pressed key (key code and exactly these modifier
// bits), the bank's categories first, then every bank; slots ascending, the move key before
// the copy key. -1 for none; `isCopy` tells which key matched.
int CatFindHotKeyByKey(std::string_view bank, uint16_t keyCode, uint16_t modifiers, bool* isCopy);
int CatFindHotKey(std::string_view bank, uint16_t shortcut, bool* isCopy);

// Asked before a file in a category folder is replaced: caption, text; true for OK.
using ConfirmOverwrite = std::function<bool(const std::string& caption, const std::string& text)>;
// What CatMoveCopyFile did.
enum CatFileResult : int {
  kCatFiled = 0,
  kCatNoCategory = -1,    // No live category in that slot.
  kCatNotConfirmed = -2,  // The destination name is taken and its overwrite was not confirmed.
  kCatMoveFailed = -3,
  kCatCopyFailed = -4,
  kCatNoFolder = -5,  // The folder is missing and was not created (dircreate off or creation
                      // failed), or its path is not absolute.
  // A move to another file system put the copy in the folder but kept the original: it could
  // not be removed, or it changed during the copy. The viewer says "copied, original kept".
  kCatCopiedOriginalKept = -6,
};
// Moves or copies the file `source` into the folder of the category in `slot` (TransferFile):
// answers a CatFileResult. The overwrite question is asked before the copy, and again when
// another file takes the name meanwhile; only the file confirmed is replaced, and only once
// the new contents are complete. Source and destination being one file, or a folder in the
// way, fail without a question. `error`, when given, says why a move or copy failed or kept the
// original (TransferFile's reason, with the paths it concerns); `kept`, where the original kept
// is now (TransferFile's `kept`).
int CatMoveCopyFile(int slot, const std::string& source, bool move, const ViewerOptions& options,
                    const ConfirmOverwrite& confirm, std::string* error = nullptr, std::string* kept = nullptr);

}  // namespace harlowen
