// The 36-byte frame: sync word, order word and PNUM payload words, every word
// high byte first.
#pragma once

#include <cstdint>

#include "state/para_record.h"

namespace mx12 {

// Order codes.
inline constexpr int ORD_SETRAM = 1;
inline constexpr int ORD_GETRAM = 2;
inline constexpr int ORD_SETEEPROM = 3;
inline constexpr int ORD_GETEEPROM = 4;
inline constexpr int ORD_ECHO = 5;
inline constexpr int ORD_TEACH = 6;
inline constexpr int ORD_VERSION = 7;
inline constexpr int ORD_LIVE = 8;
inline constexpr int ORD_DATABLOCK = 9;
inline constexpr int ORD_RESET = 10;
inline constexpr int ORD_REFRESH = 11;
inline constexpr int ORD_FLASHINFO = 20;

inline constexpr int FRAME_LEN = PNUM * 2 + 4; // 36 bytes
inline constexpr int ACK_WORD = 0x00AA;        // payload word 0 of an acknowledgement
inline constexpr int SERIAL_BUF_LEN = 1024;

extern char szWriteBuf[SERIAL_BUF_LEN]; // frames are composed and sent from here
extern char szReadBuf[SERIAL_BUF_LEN];  // answers are read into its start
extern int nBytesR;                     // byte count of the last port read

// Composes a frame in szWriteBuf: the sync word from `sync`, the order code and
// the PNUM words.
void FillTxBuf(int orderCode, const std::uint16_t* words);
// Composes a frame whose payload is word 0 and word 1 followed by zeros (the
// block reads and the flash info block).
void FillTxBufTwoWords(int orderCode, std::uint16_t word0, std::uint16_t word1);
// Decodes the frame at the start of szReadBuf: `order` from bytes 2 and 3,
// then the first count payload words into pp (count is limited to PNUM). The
// sync word is not examined.
void GetRxBuf(int count);
// True when the frame at the start of szReadBuf begins with the sync word.
// An answer frame that does not is out of step with the line and must not be
// decoded.
bool RxFrameInStep();
// Payload word i of the frame at the start of szReadBuf.
std::uint16_t RxPayloadWord(int i);

} // namespace mx12
