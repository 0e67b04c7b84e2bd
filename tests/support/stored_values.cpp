/*
 * Opens a settings-store key, reads or writes one string and closes it again. StoredFileValue
 * reads a numbered copy of the store file rather than the file itself, and removes the copy
 * afterwards.
 */
#include "support/stored_values.h"

#include <filesystem>

#include "platform/settings_store.h"

namespace harlowen::test {

std::string StoredValue(std::string_view key, std::string_view name) {
  ProfileKey k;
  ProfileOpen(nullptr, key, k, true);
  std::string text = ProfileReadString(k, name, "<missing>");
  ProfileClose(k);
  return text;
}

bool StoreValue(std::string_view key, std::string_view name, std::string_view text) {
  ProfileKey k;
  ProfileOpen(nullptr, key, k, true);
  ProfileWriteString(k, name, text);
  // ProfileClose's result is the answer.
  return ProfileClose(k);
}

std::string StoredFileValue(const std::string& storeFile, std::string_view key, std::string_view name) {
  static int copies = 0;
  // The counter gives each read a new copy name, as copy_file by default fails on an existing
  // file.
  const std::string copy = storeFile + ".read" + std::to_string(++copies);
  std::filesystem::copy_file(storeFile, copy);
  ProfileKey k;
  ProfileOpen(copy.c_str(), key, k, false);
  std::string text = ProfileReadString(k, name, "<missing>");
  ProfileClose(k);
  std::filesystem::remove(copy);
  return text;
}

}  // namespace harlowen::test
