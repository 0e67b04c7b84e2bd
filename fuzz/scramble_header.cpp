// Reads any bytes as the start of a scrambled picture file. The first byte picks the key. A
// header length must lie inside the bytes given, and descrambling must undo scrambling.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "pictures/scramble_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static constexpr std::string_view kKeys[] = {"wrenk", "", "a", std::string_view("x\0y", 3),
                                               "a much longer key than most people choose"};
  const std::string_view key = kKeys[data[0] % 5];
  std::vector<uint8_t> buffer(data + 1, data + size);

  harlowen::ScrambleContext context;
  const int header = harlowen::ReadScrambleHeader(context, key, buffer.data(), buffer.size());
  if (header < -2 || (header >= 0 && static_cast<size_t>(header) > buffer.size())) std::abort();
  if (header >= 0) {
    if (context.dataKey.empty() || context.dataKey.size() > harlowen::kScrambleFileKeySize)
      std::abort();
    std::vector<uint8_t> rest(buffer.begin() + header, buffer.end());
    const std::vector<uint8_t> scrambled = rest;
    harlowen::DescrambleBlock(context, rest.data(), rest.size());
    harlowen::ScrambleWithKey(rest.data(), rest.size(), context.dataKey);
    if (rest != scrambled) std::abort();
  }
  return 0;
}
