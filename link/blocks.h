// The block reads: the controller's data package fetched 16 samples per order
// frame, and a raw block of 64 words in one answer, both taken straight from
// the input queue into the sample arrays yArrayA and yArrayB. Neither removes
// the receive callback: the caller holds a ReceiveCallbackPause around them.
#pragma once

namespace mx12 {

// Highest block number of ReadData256: blocks 1 to 16 of 16 samples span the
// 256 words of a sample array.
inline constexpr int MAXBLOCK = 16;
inline constexpr int BLOCK_SAMPLES = 16;
// Words of a sample array that a package fills, and that a failed read clears.
inline constexpr int PACKAGE_SAMPLES = 128;
// Bytes of the raw 64-word block: 64 words, no sync or order word.
inline constexpr int DATA64_BYTES = 128;

// ReadData256's result for a block number outside 1 to MAXBLOCK: nothing is
// sent, stored or shown.
inline constexpr int BLOCK_REFUSED = -2;

// Requests block `block` of the package of data source `source` (payload
// word 0 the block's first sample index, word 1 the source) and stores its 16
// samples into yArrayA (sources 0, 2, 3, 4, 6) or yArrayB (1, 5, 7); any other
// source stores nothing. Shows its progress on the status line. Returns 0; -1
// when no answer came within TIMEOUT, when it came out of step (not beginning
// with the sync word) or with extra bytes behind it: szStatus and the status
// line then say which, nothing is stored and
// words 0 to 127 of both arrays are cleared; BLOCK_REFUSED for a block
// number outside 1 to MAXBLOCK.
int ReadData256(int block, int source, int orderCode);

// Requests a raw 64-word block (payload word 0 the offset, word 1 `second`,
// order word orderCode unchanged) and stores it by offset: 0 and 64 into
// yArrayA from that word on, 128 and 192 into yArrayB from word 0 and 64; any
// other offset stores nothing. Returns 64 when exactly 128 bytes came, else 0;
// after TIMEOUT words 0 to 127 of both arrays are cleared.
int ReadData64(int offset, int second, int orderCode);

} // namespace mx12
