// The device link against the simulated controller over a pseudo-terminal:
// the connection sequence, its failure paths, the receive callback and the
// single exchanges.
#include "support/sim_program_fixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <array>
#include <string>

#include "KVORMX12TRGVV11x.h"
#include "app/connection.h"
#include "link/com232.h"
#include "link/exchange.h"
#include "link/frame.h"
#include "params/para_panels.h"
#include "platform/rs232.h"
#include "platform/utility.h"
#include "state/para_record.h"
#include "state/status.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// Channel 0 gives channel A's globals and any other number gives channel B's. The order (power,
// ref, tol, trigger level, pretrigger) matches ChannelWords, so the vectors compare element by
// element.
std::vector<int> ChannelVars(int channel) {
    if (channel == 0) {
        return {powerA, refA, tolA, triglvlA, pretriggerA};
    }
    return {powerB, refB, tolB, triglvlB, pretriggerB};
}

// The settings shared by both channels, in the order CommonWords takes them from a record.
std::vector<int> CommonVars() {
    return {hysteresis, polarity, hold,    average, hwmode,
            evalmode,   trigmode, outmode, anamode, scantime};
}

// The per-channel and common words of a record, in the order of ChannelVars
// and CommonVars.
std::vector<int> ChannelWords(const mx12sim::Words& w) {
    // Words 1 to 4 and word 14 belong to one channel. Word 0 holds the channel number, which is 0
    // for A and 1 for B in the requests below.
    return {w[1], w[2], w[3], w[4], w[14]};
}
// Word 14 is skipped because it belongs to one channel.
std::vector<int> CommonWords(const mx12sim::Words& w) {
    return {w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[15]};
}

// Only the silent flag is set and every other field keeps its default, so the simulator sends no
// answer to the faulted order.
mx12sim::Fault Silent() {
    mx12sim::Fault f;
    f.silent = true;
    return f;
}

// Only the count of answer bytes is set. For example, 35 bytes of a 36-byte frame leads to a read
// time-out.
mx12sim::Fault ShortAnswer(int bytes) {
    mx12sim::Fault f;
    f.shortBytes = bytes;
    return f;
}

} // namespace

// The fixture adds nothing. Each test chooses its own start, with or without the controller.
class Link : public SimProgramTest {};

TEST_F(Link, ConnectionSequenceReadsBothChannelsAndTheFirmwareText) {
    StartWithController();
    const auto log = sim.frameLog();
    // The sequence sends exactly four frames: echo, a RAM read for each channel, then the
    // firmware-text request.
    ASSERT_EQ(Orders(), (std::vector<int>{ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION}));

    // Echo and the channel A request carry the record built from the panels.
    const std::vector<int> panelRecordA = {0, 500, 2048, 512, 49152, 20, 1, 100,
                                           8, 1,   0,    0,   0,     0,  0, 0};
    EXPECT_EQ(AsInts(log[0].frame.words), panelRecordA);
    EXPECT_EQ(AsInts(log[1].frame.words), panelRecordA);
    // The channel B request: B's own words, the common words just read for A.
    const mx12sim::Words ramA = sim.ramRecord(0);
    const mx12sim::Words ramB = sim.ramRecord(1);
    // Word 0 is 1 for channel B, and words 1 to 4 and 14 are B's panel values. Words 5 to 13 and
    // 15 are copied from the channel A answer, so the common settings pass from A's answer into
    // B's request.
    std::vector<int> requestB = {1, 500, 2048, 512, 49152};
    for (int i = 5; i <= 13; ++i) {
        requestB.push_back(ramA[i]);
    }
    requestB.push_back(0);
    requestB.push_back(ramA[15]);
    EXPECT_EQ(AsInts(log[2].frame.words), requestB);
    // The firmware request carries pp unchanged: channel B's record as read.
    EXPECT_EQ(AsInts(log[3].frame.words), AsInts(ramB));

    EXPECT_EQ(ChannelVars(0), ChannelWords(ramA));
    EXPECT_EQ(ChannelVars(1), ChannelWords(ramB));
    // After both reads, the common globals hold channel B's copy, the one read last.
    EXPECT_EQ(CommonVars(), CommonWords(ramB));
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), ramA[1]);
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_REF), ramB[2]);
    // The trigger-level control shows only the low 14 bits of word 4. For example, a word of 49152
    // would show 0.
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_TRIGLEVEL), ramB[4] & 0x3FFF);
    EXPECT_EQ(CtrlValue(panelPARA_C, PARA_C_HOLD), ramB[7]);
    EXPECT_EQ(target, RAM);

    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), sim.firmwareText());
    EXPECT_STREQ(szStatus, sim.firmwareText().c_str());
    // A set rx_flag makes WaitRxFull return at once, so the sequence must end with it cleared.
    EXPECT_EQ(rx_flag, 0);
}

TEST_F(Link, FailuresOfTheConnectionSequenceLeaveTheirText) {
    // Each case faults one order and lists the frames the controller sees, the expected status
    // text, and whether the variables end up read.
    struct Case {
        const char* name;
        int code;
        mx12sim::Fault fault;
        std::vector<int> orders; // frames the controller sees
        const char* status;
        bool variablesRead;
    };
    mx12sim::Fault wrongAck;
    wrongAck.wrongAck = true;
    const Case cases[] = {
        {"echo of 35 bytes", ORD_ECHO, ShortAnswer(35), {ORD_ECHO}, "Timeout < 36 Bytes", false},
        {"acknowledgement 0xAA00",
         ORD_ECHO,
         wrongAck,
         {ORD_ECHO},
         "read error - not sync byte 0xAA!",
         false},
        {"firmware text of 10 bytes",
         ORD_VERSION,
         ShortAnswer(10),
         {ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION},
         "Error reading firmware-info!",
         true},
        {"silent parameter reads",
         ORD_GETRAM,
         Silent(),
         {ORD_ECHO, ORD_GETRAM, ORD_GETRAM, ORD_VERSION},
         nullptr,
         false},
    };
    // The program starts once. Each case then closes the port and reruns the whole sequence
    // through InitRS232, timing it.
    StartWithController();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults, the frame log and the parameters are reset so that no case sees what the
        // previous one left behind.
        sim.clearFaults();
        sim.clearFrameLog();
        sim.setFault(c.code, c.fault);
        SetParameterDefaults();
        // Zeroing the pretriggers keeps channel A's defaults equal to the vector expected in the
        // silent-read case, whose last element is 0.
        pretriggerA = pretriggerB = scantime = 0;
        SetPanelValues();
        CloseCom(com);
        const double start = Timer();
        InitRS232(1);
        const double took = Timer() - start;
        ASSERT_TRUE(sim.waitForFrames(c.orders.size(), 1.0));
        EXPECT_EQ(Orders(), c.orders);
        // A failed parameter read stays on the status line before the
        // firmware text.
        const std::string status =
            c.status ? c.status
                     : (c.variablesRead ? "" : "Timeout-RS-232... - ") + sim.firmwareText();
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), status);
        // powerA matches the RAM record's power word exactly when the case says the variables were
        // read.
        EXPECT_EQ(powerA == sim.ramRecord(0)[1], c.variablesRead);
        // Panels whose values were not read say so.
        const std::pair<int, int> lamps[] = {{panelPARA_A, PARA_A_NOTREAD},
                                             {panelPARA_B, PARA_B_NOTREAD},
                                             {panelPARA_C, PARA_C_NOTREAD}};
        for (const auto& [panel, lamp] : lamps) {
            // Each parameter panel's not-read lamp is hidden after a successful read and shown
            // otherwise.
            EXPECT_EQ(CtrlAttribute(panel, lamp, CtrlAttr::Visible), c.variablesRead ? 0 : 1);
        }
        if (c.code == ORD_ECHO && c.fault.shortBytes == 35) {
            EXPECT_GE(took, 2.0); // the port's read time-out
            EXPECT_LT(took, 3.0);
        }
        if (c.code == ORD_GETRAM) {
            EXPECT_GE(took, 3.0); // two reads of 1.5 s each
            // The failed reads leave channel A at the defaults set above.
            EXPECT_EQ(ChannelVars(0), (std::vector<int>{500, 2048, 512, 49152, 0}));
            EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), 500);
        }
    }
}

TEST_F(Link, ReceiveCallbackComesBackAfterAFailedFirmwareRead) {
    sim.setFault(ORD_VERSION, Silent());
    StartWithController();
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Error reading firmware-info!");
    sim.clearFaults();
    // Answers reach the variables through the receive callback again.
    powerA = 1;
    PushGET(RAM, 0);
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(powerA, sim.ramRecord(0)[1]);
    sim.clearFrameLog();
    // A timer presses Stop after half a second. This ends the live run that the Run callback
    // starts, and Run then returns 0.
    QTimer::singleShot(500, [] { CallCtrlCallback(panelHandle, PANEL_BTNStop, EVENT_COMMIT); });
    EXPECT_EQ(CallCtrlCallback(panelHandle, PANEL_BTNRun, EVENT_COMMIT), 0);
    // Each request after the first went out for an answer decoded.
    EXPECT_GE(sim.frameLog().size(), 5u);
}

TEST_F(Link, PortThatCannotBeOpenedShowsItsText) {
    QTemporaryDir dir;
    // Opening a plain file as the port fails with a system error.
    const QString notAPort = dir.path() + "/plain-file";
    QFile f(notAPort);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    StartProgram(notAPort.toStdString());
    const std::string text = CtrlText(panelHandle, PANEL_STATUS);
    const std::string start = "Cannot open port COM1 (" + notAPort.toStdString() + "): ";
    // An rfind from position 0 is a prefix test, so the text must begin with the port name and
    // path.
    EXPECT_EQ(text.rfind(start, 0), 0u) << text;
    EXPECT_GT(text.size(), start.size()) << "the system's reason follows";
    EXPECT_STREQ(szStatus, "Cannot open port");
    // When no port is open, the queue-length query returns the not-open code.
    EXPECT_EQ(GetInQLen(com), PortNotOpenErr);
}

TEST(PortErrorText, EveryCodeHasItsText) {
    // Codes without their own text, such as -5, -98 and -100, fall back to the generic RS-232
    // text.
    const std::pair<int, const char*> cases[] = {
        {-1, "Unknown system error"}, {-2, "Invalid port number"},
        {-3, "Port is not open"},     {-4, "Unknown I/0 error"},
        {-6, "No serial port found"}, {-7, "Cannot open port"},
        {-13, "Invalid parameter"},   {-99, "Timeout"},
        {-5, "RS-232 error!"},        {-100, "RS-232 error!"},
        {-98, "RS-232 error!"},
    };
    for (auto [code, text] : cases) {
        EXPECT_STREQ(PortErrorText(code), text) << code;
    }
}

TEST_F(Link, ParameterReadThatGetsNoAnswerKeepsTheVariables) {
    StartWithController();
    sim.setFault(ORD_GETEEPROM, Silent());
    const std::vector<int> before = ChannelVars(0);
    PushGET(EEPROM, 0);
    EXPECT_STREQ(szStatus, "Timeout-RS-232...");
    // The time-out goes to szStatus only. The status line keeps the waiting text, and the
    // variables keep their values.
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Waiting for parameter-frame ...");
    EXPECT_EQ(ChannelVars(0), before);
}

TEST_F(Link, ParameterReadFromEepromFillsChannelB) {
    StartWithController();
    // Words 1 and 14 are changed so that powerB and channel B's pretrigger can only match if they
    // were read from the EEPROM record.
    mx12sim::Words eeprom = sim.eepromRecord(1);
    eeprom[1] = 4321;
    eeprom[14] = 77;
    sim.setEepromRecord(1, eeprom);
    sim.clearFrameLog();
    PushGET(EEPROM, 1);
    ASSERT_EQ(Orders(), std::vector<int>{ORD_GETEEPROM});
    EXPECT_EQ(sim.frameLog()[0].frame.words[0], 1);
    EXPECT_EQ(ChannelVars(1), ChannelWords(eeprom));
    EXPECT_EQ(powerB, 4321);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "Parameter-frame received! - Line Ok!");

    const std::vector<int> vars = ChannelVars(0);
    // Reads with the DATFILE target send no frame, since the log stays at one entry, and they
    // leave channel A's variables unchanged.
    PushGET(DATFILE, 0);
    PushGET(DATFILE, 1);
    EXPECT_EQ(sim.frameLog().size(), 1u);
    EXPECT_EQ(ChannelVars(0), vars);
}

TEST_F(Link, ReceiveCallbackDecodesOneFrameAndDiscardsTheRest) {
    // Without pacing, the frame and its extra bytes arrive together, so the callback must take one
    // frame and throw the rest away.
    sim.setPacing(false);
    StartWithController();
    mx12sim::Fault extra;
    extra.extraBytes = 4; // 40 bytes arrive at once
    sim.setFault(ORD_LIVE, extra);
    CopyVarsToPP(0);
    // The live request is built from channel A's variables and written straight to the port, so
    // only the receive callback handles the answer.
    FillTxBuf(ORD_LIVE, pp);
    rx_flag = 0;
    graphrefresh = 0;
    ASSERT_EQ(ComWrt(com, szWriteBuf, FRAME_LEN), FRAME_LEN);
    ASSERT_EQ(WaitRxFull(), 1);
    EXPECT_EQ(graphrefresh, 1);
    EXPECT_EQ(order, ORD_LIVE);
    EXPECT_EQ(std::vector<int>(pp, pp + PNUM), AsInts(sim.lastLiveValues()));
    // An empty input queue shows that the four extra bytes were discarded, not left for the next
    // read.
    EXPECT_EQ(GetInQLen(com), 0);
}

TEST_F(Link, EventWithoutTheReceiveBitChangesNothing) {
    sim.setPacing(false);
    StartWithController();
    // After this call the answer stays queued until the callback is invoked by hand below.
    InstallReceiveCallback(false);
    CopyVarsToPP(0);
    FillTxBuf(ORD_LIVE, pp);
    ComWrt(com, szWriteBuf, FRAME_LEN);
    const double start = Timer();
    // Polls for up to one second until a whole frame is queued.
    while (GetInQLen(com) < FRAME_LEN && Timer() - start < 1.0) {
        Delay(0.001);
    }
    rx_flag = 0;
    const std::vector<int> before(pp, pp + PNUM);
    // An event with only LWRS_RXFLAG leaves rx_flag, pp and the queue untouched. The LWRS_RECEIVE
    // event that follows reads and decodes the frame.
    RX_Receive_Function(com, LWRS_RXFLAG, nullptr);
    EXPECT_EQ(rx_flag, 0);
    EXPECT_EQ(std::vector<int>(pp, pp + PNUM), before);
    EXPECT_EQ(GetInQLen(com), FRAME_LEN);
    RX_Receive_Function(com, LWRS_RECEIVE, nullptr);
    EXPECT_EQ(rx_flag, 1);
    EXPECT_EQ(GetInQLen(com), 0);
}

TEST_F(Link, WaitForAnAnswer) {
    StartWithController();
    rx_flag = 1;
    double start = Timer();
    EXPECT_EQ(WaitRxFull(), 1);
    EXPECT_LT(Timer() - start, 0.1);

    SetCtrlVal(panelHandle, PANEL_STATUS, "before");
    rx_flag = 0;
    start = Timer();
    // With no answer, the wait gives up after about 1.5 s. It returns 0, leaves ret at 0 and
    // writes the time-out to szStatus only.
    EXPECT_EQ(WaitRxFull(), 0);
    const double took = Timer() - start;
    EXPECT_GT(took, 1.5);
    EXPECT_LT(took, 1.7);
    EXPECT_EQ(ret, 0);
    EXPECT_STREQ(szStatus, "Timeout-RS-232...");
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "before");
}

TEST_F(Link, FlashInfoBlockGoesToThePortInUse) {
    // The controller sits on port 2; port 1 has none.
    setenv("MX12_COM2", sim.devicePath().c_str(), 1);
    StartProgram();
    SetCtrlVal(panelHandle, PANEL_DropDCom, 2);
    CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    ASSERT_EQ(com, 2);
    sim.clearFrameLog();
    SetCtrlVal(panelHandle, PANEL_STATUS, "before");

    struct Case {
        const char* name;
        mx12sim::Fault fault;
        int result;
        const char* text;
    };
    mx12sim::Fault wrongAck;
    wrongAck.wrongAck = true;
    const Case cases[] = {
        {"acknowledged", {}, 1, "ok:  SendInfoBlockToFlash!"},
        {"wrong acknowledgement", wrongAck, -2, "error : unknown F801 echo at order-20!"},
        {"short answer", ShortAnswer(20), -1, "Timeout: SendInfoBlockToFlash < 36 Bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.setFault(ORD_FLASHINFO, c.fault);
        // The first argument goes to word 1 and the second to word 0 of the frame. The result is
        // 1, -2 or -1 by case. The text goes only to szStatus, so the status line keeps "before".
        EXPECT_EQ(SendInfoBlockToFlash(0x1234, 0x5678), c.result);
        EXPECT_STREQ(szStatus, c.text);
        EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), "before");
        // Bytes left over from a faulted answer are flushed so the next case reads only its own
        // answer.
        FlushInQ(com);
    }
    const auto log = sim.frameLog();
    // One frame per case is expected, all arriving on port 2.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].frame.order, ORD_FLASHINFO);
    EXPECT_EQ(log[0].frame.words[0], 0x5678);
    EXPECT_EQ(log[0].frame.words[1], 0x1234);
    for (int i = 2; i < 16; ++i) {
        EXPECT_EQ(log[0].frame.words[i], 0);
    }
    EXPECT_EQ(sim.flashInfo()[0], 0x5678);
}

TEST_F(Link, FirmwareTextOfAnyLengthStaysInsideTheBuffers) {
    StartWithController();
    struct Case {
        const char* name;
        mx12sim::Fault fault;
        int minCount;
        bool shown;
    };
    mx12sim::Fault longAnswer;
    longAnswer.extraBytes = 1100; // more than the receive buffer holds
    const Case cases[] = {
        {"exact", {}, 36, true},
        {"ten bytes", ShortAnswer(10), 10, false},
        {"far too long", longAnswer, 36, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without line times the long answer comes at once. The others keep
        // them: bytes that come sooner than a request can have been answered
        // are not its answer.
        sim.setPacing(c.fault.extraBytes == 0);
        sim.setFault(ORD_VERSION, c.fault);
        CopyBounded(szStatus, "unchanged");
        // The return value counts the bytes received: exactly 10 for the short answer and at least
        // 36 otherwise.
        const int count = GetVERSIONInfo();
        EXPECT_GE(count, c.minCount);
        if (c.fault.shortBytes == 10) {
            EXPECT_EQ(count, 10);
            EXPECT_STREQ(szStatus, "Timeout - reading firmware info!");
        } else {
            // Only the exact answer is shown. The oversized answer leaves szStatus unchanged.
            EXPECT_STREQ(szStatus, c.shown ? sim.firmwareText().c_str() : "unchanged");
        }
        // Waiting before the flush also drops bytes still arriving, so the next case starts on an
        // empty queue.
        Delay(0.1);
        FlushInQ(com);
    }
}
