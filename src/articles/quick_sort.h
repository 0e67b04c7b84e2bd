#pragma once
// The tables' quicksort: middle element as pivot, Hoare partition, not stable. Keeping to this
// exact scheme keeps the order of equal keys the same everywhere it is used. The smaller side is
// sorted by recursion and the larger one by the loop, so the depth stays below log2(count).
#include <cstdint>
#include <utility>

namespace harlowen {

// `less` must be a strict weak ordering; the scans are bounded anyway so a faulty one cannot
// read outside the array.
template <class T, class Less>
void HoareQuickSort(T* a, int64_t count, Less less) {
  int64_t low = 0;
  int64_t high = count - 1;
  while (low < high) {
    T pivot = a[low + (high - low) / 2];
    int64_t i = low;
    int64_t j = high;
    do {
      while (i < high && less(a[i], pivot)) ++i;
      while (j > low && less(pivot, a[j])) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j - low < high - i) {
      if (j > low) HoareQuickSort(a + low, j - low + 1, less);
      low = i;
    } else {
      if (i < high) HoareQuickSort(a + i, high - i + 1, less);
      high = j;
    }
  }
}

}  // namespace harlowen
