#include "state/status.h"

#include <cstring>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "state/globals.h"

namespace mx12 {

bool AppendText(char* dst, std::size_t size, const char* src) {
    const std::size_t used = strnlen(dst, size);
    return used < size && CopyBounded(dst + used, size - used, src);
}

void SetStatusLine(const char* text) {
    SetCtrlVal(panelHandle, PANEL_STATUS, text);
}

void ShowStatus() {
    SetStatusLine(szStatus);
}

} // namespace mx12
