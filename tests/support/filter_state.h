#pragma once
// The filter engine is one module-level object: tests that use it start and end with it empty.

namespace harlowen::test {

// Empties the four lists and switches every limit and list off.
void ResetFilterEngine();

}  // namespace harlowen::test
