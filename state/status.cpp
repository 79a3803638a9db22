#include "state/status.h"

#include <cstring>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "state/globals.h"

namespace mx12 {

void CopyText(char* dst, std::size_t size, const char* src) {
    if (size == 0) {
        return;
    }
    const std::size_t n = strnlen(src, size - 1);
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

void AppendText(char* dst, std::size_t size, const char* src) {
    const std::size_t used = strnlen(dst, size);
    if (used < size) {
        CopyText(dst + used, size - used, src);
    }
}

void SetStatusLine(const char* text) {
    SetCtrlVal(panelHandle, PANEL_STATUS, text);
}

void ShowStatus() {
    SetStatusLine(szStatus);
}

} // namespace mx12
