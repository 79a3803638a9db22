// Dimming the controls that must not be used while an exchange runs, in a
// way that nests: whoever dims a control undims only what it dimmed itself.
#pragma once

#include <cstddef>
#include <span>

namespace mx12 {

struct PanelControl {
    const int* panel; // the panel handle's variable: handles are set at start-up
    int control;
};

// Dims the given controls for as long as it lives and undims, on every way
// out, those it dimmed. A control it finds dimmed stays as it is: someone else
// holds it (a live time-out leaves Run dimmed until Stop, a recording its
// record lock).
class ControlLock {
    static constexpr std::size_t MAX_CONTROLS = 16;

  public:
    template <std::size_t N>
    explicit ControlLock(const PanelControl (&controls)[N]) : ControlLock(std::span(controls)) {
        static_assert(N <= MAX_CONTROLS, "a lock holds at most MAX_CONTROLS controls");
    }
    ~ControlLock();
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;

  private:
    explicit ControlLock(std::span<const PanelControl> controls);

    std::span<const PanelControl> controls_;
    bool dimmedHere_[MAX_CONTROLS]{};
};

// Who keeps the port selector dimmed: a port change must not pull the port
// from under an exchange in progress. The selector is usable again only once
// none of them holds it.
enum PortSelectorHolder : unsigned {
    HELD_BY_LIVE_RUN = 1u,
    HELD_BY_RECORDING = 2u,
    HELD_BY_DATA_VIEW = 4u,
};
void HoldPortSelector(PortSelectorHolder holder, bool hold);

// Holds the port selector for as long as it lives.
class PortSelectorHold {
  public:
    explicit PortSelectorHold(PortSelectorHolder holder) : holder_(holder) {
        HoldPortSelector(holder_, true);
    }
    ~PortSelectorHold() { HoldPortSelector(holder_, false); }
    PortSelectorHold(const PortSelectorHold&) = delete;
    PortSelectorHold& operator=(const PortSelectorHold&) = delete;

  private:
    PortSelectorHolder holder_;
};

} // namespace mx12
