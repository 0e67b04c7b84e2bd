#pragma once
// What every window test shares: the event loop pump and a per-test world (a temporary settings
// store and a temporary start folder as the current folder).
#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "support/temp_dir.h"

namespace harlowen::test {

// Processes events until `predicate` holds or `bound` has passed; answers the predicate.
bool SpinUntil(const std::function<bool()>& predicate, std::chrono::milliseconds bound = std::chrono::seconds(60));
// Processes the events that are due now (posted events, deferred deletes).
void SpinEvents();

// The child of `parent` named `name`, as type T; a failure naming it when there is none.
template <typename T>
T* Child(const QObject& parent, const char* name) {
  T* child = parent.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// A fixture base for window tests: the settings store lives in its own temporary file, and the
// current folder (the program's start folder) is a temporary folder; both are undone afterwards.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The start folder (also the current folder during the test).
  const std::string& StartFolder() const { return start_->path(); }
  std::string SettingsPath() const { return settings_->File("registry.ini"); }
  // Points the settings store below a plain file, where it cannot be written (the store is not
  // reloaded); SettingsStoreSetPath(SettingsPath()) undoes it.
  void BlockSettingsStore();

 private:
  std::unique_ptr<TempDir> settings_;
  std::unique_ptr<TempDir> start_;
  std::string previousFolder_;
};

}  // namespace harlowen::test
