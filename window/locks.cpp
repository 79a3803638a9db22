/*
 * Dims controls during exchanges: ControlLock notes which controls it dimmed itself so its
 * destructor undims only those, while a shared bitmask of holders keeps the port selector dimmed
 * as long as any bit is set.
 */
#include "window/locks.h"

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "state/globals.h"
#include "window/window_state.h"

namespace mx12 {

ControlLock::ControlLock(std::span<const PanelControl> controls) : controls_(controls) {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const PanelControl& c = controls_[i];
        int dimmed = 0;
        GetCtrlAttribute(*c.panel, c.control, CtrlAttr::Dimmed, dimmed);
        dimmedHere_[i] = dimmed == 0;
        if (dimmedHere_[i]) {
            SetCtrlAttribute(*c.panel, c.control, CtrlAttr::Dimmed, 1);
        }
    }
}

ControlLock::~ControlLock() {
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        if (dimmedHere_[i]) {
            SetCtrlAttribute(*controls_[i].panel, controls_[i].control, CtrlAttr::Dimmed, 0);
        }
    }
}

namespace {
unsigned portSelectorHolders = 0;
} // namespace

void HoldPortSelector(PortSelectorHolder holder, bool hold) {
    // Live run and recording holding give 3; releasing the recording leaves 1, so the selector
    // stays dimmed.
    portSelectorHolders = hold ? portSelectorHolders | holder : portSelectorHolders & ~holder;
    SetCtrlAttribute(panelHandle, PANEL_DropDCom, CtrlAttr::Dimmed,
                     portSelectorHolders != 0 ? 1 : 0);
}

} // namespace mx12
