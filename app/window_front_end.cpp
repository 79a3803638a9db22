/*
 * Gives SetFrontEnd five of the window's functions, one of which writes each status text into the
 * main panel's PANEL_STATUS control.
 */
#include "app/window_front_end.h"

#include "KVORMX12TRGVV11x.h"
#include "app/connection.h"
#include "params/para_panels.h"
#include "platform/toolkit.h"
#include "state/front_end.h"
#include "state/globals.h"
#include "window/window_state.h"

namespace mx12 {

namespace {

void ShowOnStatusLine(const char* text) {
    SetCtrlVal(panelHandle, PANEL_STATUS, text);
}

} // namespace

void UseWindowFrontEnd() {
    SetFrontEnd({ShowOnStatusLine, GetPanelValues, SetPanelValues, MarkChannelRead, InitRS232});
}

} // namespace mx12
