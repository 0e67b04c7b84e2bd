#pragma once
// How the message workers take their blocks from the group table and report them done: one
// header (mode 0), a multi-part set (1), a same-poster run (2) or the next picked job (3),
// linked through the headers' work chain. Every member of a block is marked queued when it is
// handed out, so no other worker gets it; processed headers move their group's pointer.
#include "articles/header_record.h"

namespace harlowen {

// The head of the next block, or null when no enabled group has a pending header.
HeaderRecord* DownloadNextBlock(int mode);
// Marks one header processed and moves its group's pointer over the leading processed run.
void DownloadMarkProcessed(HeaderRecord* header);
// DownloadMarkProcessed along the work chain from `first`, each with the abort bit as given.
void DownloadChainMarkProcessed(HeaderRecord* first, bool abort);

}  // namespace harlowen
