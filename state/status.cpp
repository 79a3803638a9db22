/*
 * Forwards panel requests to the front-end callbacks that SetFrontEnd stores, and each request
 * does nothing while its callback is unset; Reconnect reports whether a handler ran. Also appends
 * text to fixed-size buffers and shows szStatus on the status line.
 */
#include "state/status.h"

#include <cstring>

#include "state/front_end.h"
#include "state/globals.h"

namespace mx12 {

namespace {
FrontEnd g_frontEnd{};
} // namespace

void SetFrontEnd(const FrontEnd& frontEnd) {
    g_frontEnd = frontEnd;
}

void TakeParameters() {
    if (g_frontEnd.takeParameters != nullptr) {
        g_frontEnd.takeParameters();
    }
}

void ShowParameters() {
    if (g_frontEnd.showParameters != nullptr) {
        g_frontEnd.showParameters();
    }
}

void NoteChannelRead(int channel, bool read) {
    if (g_frontEnd.channelRead != nullptr) {
        g_frontEnd.channelRead(channel, read);
    }
}

bool Reconnect(int port) {
    if (g_frontEnd.reconnect == nullptr) {
        return false;
    }
    g_frontEnd.reconnect(port);
    return true;
}

bool AppendText(char* dst, std::size_t size, const char* src) {
    const std::size_t used = strnlen(dst, size);
    // strnlen stops at size, so an unterminated dst gives used == size, and the call then returns
    // false without writing anything.
    return used < size && CopyBounded(dst + used, size - used, src);
}

void SetStatusLine(const char* text) {
    if (g_frontEnd.showStatus != nullptr) {
        g_frontEnd.showStatus(text);
    }
}

void ShowStatus() {
    SetStatusLine(szStatus);
}

} // namespace mx12
