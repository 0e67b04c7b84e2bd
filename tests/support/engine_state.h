#pragma once
// The group table and the duplicate database are one per process and outlive a test; test_news
// runs every test in one process too. A test that fills them empties them when it ends, so the
// next one starts as a fresh program does.

namespace harlowen::test {

// No group, and no overview lines waiting to be added.
void EmptyGroupTable();
// No record and the default options. Only while no thread uses the database.
void EmptyDupeDatabase();

}  // namespace harlowen::test
