#include "articles/intern.h"

#include <mutex>
#include <vector>

#include "articles/hash_table.h"
#include "articles/small_string_manager.h"
#include "articles/text_arena.h"

namespace harlowen {

namespace {

constexpr char kNullStorage[] = "Null";

struct Globstr {
  std::mutex tableLock;
  std::mutex syncMutex;
  TextArena arena;
  TSmallStringManager table{sizeof(SmallStringNodeHeader), 10, 0, nullptr};
};

// Never destroyed: interned pointers stay valid until the process ends, even for threads
// still running while static objects go.
Globstr* globstr = nullptr;
std::once_flag globstrOnce;

// "Null" is stored as the constant NullText points to, so the two compare equal by pointer.
char* CopyInterned(void* arena, std::string_view text) {
  if (text == kNullStorage) return const_cast<char*>(kNullStorage);
  return static_cast<TextArena*>(arena)->Copy(text);
}

Globstr& State() {
  std::call_once(globstrOnce, [] {
    globstr = new Globstr;
    globstr->table.SetHooks(&CopyInterned, &TextArena::FreeHook, &globstr->arena);
    globstr->table.SetHash(&QuickHash);
    globstr->table.Add(kNullStorage);
  });
  return *globstr;
}

}  // namespace

const char* const NullText = kNullStorage;

void GlobstrInit() { State(); }

const char* InternString(std::string_view text) {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.tableLock);
  return state.table.Add(text)->text;
}

void InternStrings(const std::string_view* texts, size_t count, const char** out) {
  Globstr& state = State();
  std::vector<SmallStringNodeHeader*> nodes(count);
  {
    std::lock_guard<std::mutex> hold(state.tableLock);
    state.table.AddMany(texts, count, nodes.data());
  }
  for (size_t i = 0; i < count; ++i) out[i] = nodes[i]->text;
}

void InternReserve(int64_t more) {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.tableLock);
  state.table.Reserve(state.table.Count() + more);
}

const char* InternString(const char* text) {
  if (text == nullptr) return NullText;
  return InternString(std::string_view(text));
}

void GlobstrSync() {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.syncMutex);
}

std::string GlobstrStats() {
  Globstr& state = State();
  std::lock_guard<std::mutex> hold(state.tableLock);
  return state.table.GetStats();
}

}  // namespace harlowen
