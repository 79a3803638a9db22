// What tests need of the whole-file writes beyond what the program uses. The
// program itself never includes this header.
#pragma once

#include <cstddef>

// Makes the next ReplaceFile fail as a full disk would, once `bytes` bytes
// have gone to its temporary file.
void FailNextReplaceFileAfter(std::size_t bytes);
