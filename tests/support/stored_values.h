#pragma once
// Reading and writing single values of the settings store, as a test sets up or checks them.
#include <string>
#include <string_view>

namespace harlowen::test {

// The stored text of `name` under the key `key`, or "<missing>".
std::string StoredValue(std::string_view key, std::string_view name);
// Writes and flushes; false when the store could not be written.
bool StoreValue(std::string_view key, std::string_view name, std::string_view text);
// The text of `name` under `key` in the store file `storeFile` as it lies on disk now (as a
// kill would leave it), read through a copy the store has never seen; "<missing>" when absent.
std::string StoredFileValue(const std::string& storeFile, std::string_view key, std::string_view name);

}  // namespace harlowen::test
