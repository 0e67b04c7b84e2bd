#include "support/stored_values.h"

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
  return ProfileClose(k);
}

}  // namespace harlowen::test
