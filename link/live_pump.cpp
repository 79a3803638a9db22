#include "link/live_pump.h"

#include <algorithm>
#include <cstdio>

#include "link/frame.h"
#include "link/line_tap.h"
#include "platform/events.h"
#include "platform/utility.h"
#include "state/globals.h"
#include "state/status.h"

namespace mx12 {

namespace {

// A run's news about the line on the status line: answers lost and answers
// out of step as they happen (the same text at most once a second, so a
// line that garbles every answer does not flood a terminal), and once
// answers come right again that the line is good with what this run lost,
// so a past fault is not taken for a present one.
class LineReport {
  public:
    void OutOfStep() {
        ++outOfStep_;
        const double now = Timer();
        if (shown_ == Shown::OutOfStep && now - shownAt_ < 1.0) {
            return;
        }
        if (outOfStep_ == 1) {
            Show(Shown::OutOfStep, OUT_OF_STEP_TEXT);
            return;
        }
        char text[STATUS_LEN];
        std::snprintf(text, sizeof text, "%s (%d in this run)", OUT_OF_STEP_TEXT, outOfStep_);
        Show(Shown::OutOfStep, text);
    }

    void GoingOn(int lost) {
        ++timedOut_;
        char text[STATUS_LEN];
        std::snprintf(text, sizeof text, "No answer - going on, %d lost", lost);
        Show(Shown::GoingOn, text);
    }

    void InStep(int lost) {
        if (shown_ == Shown::Nothing) {
            return;
        }
        char text[STATUS_LEN];
        if (timedOut_ > 0) {
            std::snprintf(text, sizeof text, "Line Ok! - %d answer%s lost in this run", lost,
                          lost == 1 ? "" : "s");
        } else {
            std::snprintf(text, sizeof text,
                          "Line Ok! - %d answer%s out of step discarded in this run", outOfStep_,
                          outOfStep_ == 1 ? "" : "s");
        }
        SetStatusLine(text);
        shown_ = Shown::Nothing;
    }

    // The end of a run that got no answer in step in time; outOfStep
    // answers came meanwhile, so the line carries something, just not in
    // step.
    static void TimedOut(int outOfStep) {
        if (outOfStep == 0) {
            ShowLineTimeout("Timeout RS232-Line!");
            return;
        }
        char text[STATUS_LEN * 2];
        std::snprintf(text, sizeof text,
                      "Timeout RS232-Line! - %d answer%s came, all out of step: look at the line",
                      outOfStep, outOfStep == 1 ? "" : "s");
        ShowLineTimeout(text);
    }

  private:
    enum class Shown { Nothing, OutOfStep, GoingOn };
    void Show(Shown what, const char* text) {
        SetStatusLine(text);
        shown_ = what;
        shownAt_ = Timer();
    }

    int outOfStep_ = 0;
    int timedOut_ = 0;
    Shown shown_ = Shown::Nothing;
    double shownAt_ = 0.0;
};

} // namespace

LiveEnd RunLivePump(const LiveRun& run) {
    order = ORD_LIVE;
    if (SendLiveRequest() == FRAME_LEN && run.showLineOk) {
        SetStatusLine("Line Ok!");
    }
    stop_flag = 0;
    graphrefresh = 0;
    if (run.firstRequestOnly) {
        while (stop_flag == 0 && !Quitting()) {
            ProcessSystemEvents(QUIT_LOOK);
        }
        return Quitting() ? LiveEnd::Quit : LiveEnd::Stopped;
    }

    LineReport report;
    double inStepAt = Timer(); // the last answer in step, at first the request
    int lost = 0;
    int outOfStepSince = 0; // answers out of step since the last one in step
    const auto lose = [&] {
        ++lost;
        if (run.lost) {
            run.lost(lost);
        }
    };
    // Each answer gives one call of run.answer and then one new request: the
    // receive callback sets both flags together, and each pass hands the
    // answer on before it sends. Between answers the pump sleeps in the
    // event processing until the next event or its time-out falls due.
    do {
        // The first frame after a request that followed a lost answer may be
        // that late answer: the one behind it is this request's.
        SettleAnswer();
        if (graphrefresh == 1 && LastRequestWasLive() && run.answer) {
            run.answer();
        }
        graphrefresh = 0;
        // An answer in step (a command run in between counts too: the line
        // works).
        if (rx_flag == 1) {
            inStepAt = Timer();
            outOfStepSince = 0;
            report.InStep(lost);
        }
        // An answer out of step was thrown away unread: that exchange is
        // lost, the next one starts at once.
        if (rx_fault == 1) {
            ++outOfStepSince;
            report.OutOfStep();
            lose();
        }
        if (rx_flag == 1 || rx_fault == 1) {
            SendLiveRequest();
        }
        const double now = Timer();
        tdiff = now - tstart;
        // Whatever else comes, a run without an answer in step for its
        // time-out (a run that goes on: for GO_ON_SILENCE) ends.
        if (now - inStepAt > (run.goOn ? GO_ON_SILENCE : run.timeout)) {
            TapNote(LineWhat::Timeout);
            lose();
            LineReport::TimedOut(outOfStepSince);
            stop_flag = 1;
            return LiveEnd::TimedOut;
        }
        if (run.goOn && tdiff > run.timeout) {
            TapNote(LineWhat::Timeout);
            lose();
            report.GoingOn(lost);
            SendLiveRequest();
            tdiff = 0.0;
        }
        if (run.done && run.done()) {
            stop_flag = 1;
        }
        if (Quitting()) {
            stop_flag = 1;
            return LiveEnd::Quit;
        }
        DropEarlyInput();
        const double deadline = run.goOn ? std::min(tstart + run.timeout, inStepAt + GO_ON_SILENCE)
                                         : inStepAt + run.timeout;
        // Once the run is over only what is pending runs; nothing is awaited.
        ProcessSystemEvents(stop_flag == 0 ? std::clamp(deadline - Timer(), 0.0, QUIT_LOOK) : 0.0);
    } while (stop_flag == 0);
    return LiveEnd::Stopped;
}

void EndLiveRun() {
    rx_flag = 0;
    EmptyQueues(com);
    graphrefresh = 0;
}

} // namespace mx12
