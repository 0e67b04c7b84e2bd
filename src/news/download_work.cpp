// A hand-out over the group table and the header analysis. Blocks are built under the group
// table's lock from the members no worker holds yet, so a set or run already in flight is never
// handed out twice nor its chain rewritten.
#include "news/download_work.h"

#include "articles/group_table.h"
#include "articles/header_analysis.h"

namespace harlowen {
namespace {

HeaderRecord* ChainUnqueued(HeaderRecord* from, HeaderRecord* HeaderRecord::*next) {
  HeaderRecord* first = nullptr;
  HeaderRecord* last = nullptr;
  for (HeaderRecord* h = from; h != nullptr; h = h->*next) {
    if (h->queued != 0) continue;
    HeaderSetQueued(h, 1);
    h->workChain = nullptr;
    if (last != nullptr) {
      last->workChain = h;
    } else {
      first = h;
    }
    last = h;
  }
  return first;
}

}  // namespace

HeaderRecord* DownloadNextBlock(int mode) {
  if (mode == 3) return nullptr;  // The picked list hands out its own jobs.
  GroupLock();
  HeaderRecord* block = nullptr;
  for (int i = 0; i < GroupCount() && block == nullptr; ++i) {
    GroupRecord* record = GroupAtIndex(i);
    if (record == nullptr || record->enable == 0) continue;
    HeaderRecord* h = HeaderNextPending(record->headers);
    if (h == nullptr) continue;
    if (mode == 1) {
      block = ChainUnqueued(h->setHead != nullptr ? h->setHead : h, &HeaderRecord::nextInSet);
    } else if (mode == 2) {
      block = ChainUnqueued(h->runFirst != nullptr ? h->runFirst : h, &HeaderRecord::runNext);
    }
    if (block == nullptr) {
      HeaderSetQueued(h, 1);
      h->workChain = nullptr;
      block = h;
    }
  }
  GroupUnlock();
  return block;
}

void DownloadMarkProcessed(HeaderRecord* header) {
  if (header == nullptr) return;
  GroupLock();
  HeaderSetProcessed(header, true);
  if (GroupRecord* record = GroupFindById(header->groupId)) {
    if (HeaderRecord* last = HeaderLastProcessed(record->headers)) record->pointer = last->number;
  }
  GroupUnlock();
}

void DownloadChainMarkProcessed(HeaderRecord* first, bool abort) {
  GroupLock();
  for (HeaderRecord* h = first; h != nullptr; h = h->workChain) {
    DownloadMarkProcessed(h);
    HeaderSetAbort(h, abort);
  }
  GroupUnlock();
}

}  // namespace harlowen
