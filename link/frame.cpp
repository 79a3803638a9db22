/*
 * Builds outgoing frames in the shared write buffer and decodes answers from the start of the read
 * buffer. Every word is 16 bits, high byte first, at fixed offsets: sync at 0, order at 2, payload
 * word i at 4 + 2i. GetRxBuf leaves the sync word unchecked, so RxFrameInStep should pass before
 * it decodes.
 */
#include "link/frame.h"

#include <algorithm>
#include <cstring>

#include "state/globals.h"

namespace mx12 {

char szWriteBuf[SERIAL_BUF_LEN];
char szReadBuf[SERIAL_BUF_LEN];
int nBytesR;

namespace {

void PutWord(char* at, unsigned value) {
    at[0] = static_cast<char>((value >> 8) & 0xFF);
    at[1] = static_cast<char>(value & 0xFF);
}

std::uint16_t ReadWord(const char* at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(at[0]) << 8 |
                                      static_cast<unsigned char>(at[1]));
}

} // namespace

void FillTxBuf(int orderCode, const std::uint16_t* words) {
    PutWord(szWriteBuf, static_cast<unsigned>(sync));
    PutWord(szWriteBuf + 2, static_cast<unsigned>(orderCode));
    for (int i = 0; i < PNUM; ++i) {
        PutWord(szWriteBuf + 4 + 2 * i, words[i]);
    }
}

void FillTxBufTwoWords(int orderCode, std::uint16_t word0, std::uint16_t word1) {
    // Aggregate initialisation sets every word after the first two to zero, so only two words need
    // to be given.
    std::uint16_t words[PNUM] = {word0, word1};
    FillTxBuf(orderCode, words);
}

void GetRxBuf(int count) {
    order = ReadWord(szReadBuf + 2);
    // A negative count decodes nothing, and one above PNUM stops at PNUM, so pp is never overrun.
    const int n = std::clamp(count, 0, PNUM);
    for (int i = 0; i < n; ++i) {
        pp[i] = RxPayloadWord(i);
    }
}

bool RxFrameInStep() {
    return ReadWord(szReadBuf) == static_cast<std::uint16_t>(sync);
}

std::uint16_t RxPayloadWord(int i) {
    return ReadWord(szReadBuf + 4 + 2 * i);
}

} // namespace mx12
