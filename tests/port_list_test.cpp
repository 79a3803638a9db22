// The port selector lists the ports the system has when it is opened: the
// numbered ports whose device is there, then the serial adapters found (by
// their stable names, with their description), then the absent ports,
// dimmed, and last the entry that asks for a network device. Devices come
// and go as links to pseudo-terminals in a device directory of the test's own
// (MX12_DEV_DIR).
#include "support/ctl_process.h"
#include "support/sim_program_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "KVORMX12TRGVV11x.h"
#include "platform/os/serial_os.h"
#include "platform/rs232.h"
#include "platform/toolkit_qt.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

struct Entry {
    std::string label;
    int port;
    bool offered; // can be picked
};

QComboBox* Selector() {
    return qobject_cast<QComboBox*>(ControlWidget(panelHandle, PANEL_DropDCom));
}

// The entries as the selector holds them now.
std::vector<Entry> Entries() {
    QComboBox* ring = Selector();
    auto* model = qobject_cast<QStandardItemModel*>(ring->model());
    std::vector<Entry> entries;
    for (int i = 0; i < ring->count(); ++i) {
        entries.push_back({ring->itemText(i).toStdString(), ring->itemData(i).toInt(),
                           model->item(i)->isEnabled()});
    }
    return entries;
}

// The entries as the operator sees them on opening the list.
std::vector<Entry> OpenList() {
    Selector()->showPopup();
    Selector()->hidePopup();
    return Entries();
}

} // namespace

class PortList : public SimProgramTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        setenv("MX12_DEV_DIR", dir_.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override {
        SimProgramTest::TearDown();
        unsetenv("MX12_DEV_DIR");
    }
    std::string Dev(const std::string& name) const {
        return dir_.path().toStdString() + "/" + name;
    }
    void Plug(const std::string& target, const std::string& name) {
        QDir().mkpath(QFileInfo(QString::fromStdString(Dev(name))).path());
        ASSERT_TRUE(QFile::link(QString::fromStdString(target), QString::fromStdString(Dev(name))));
    }
    void Pull(const std::string& name) {
        ASSERT_TRUE(QFile::remove(QString::fromStdString(Dev(name))));
    }
    // Picks a port as the operator does.
    static void Choose(int port) {
        SetCtrlVal(panelHandle, PANEL_DropDCom, port);
        CallCtrlCallback(panelHandle, PANEL_DropDCom, EVENT_COMMIT);
    }
    QTemporaryDir dir_;
};

TEST_F(PortList, AdaptersPluggedInAfterStartAppearWhenTheListOpensAndConnect) {
    Plug(sim.devicePath(), "ttyS0");
    StartProgram(""); // port 1 is ttyS0 of the device directory
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), sim.firmwareText());
    std::vector<Entry> list = Entries();
    ASSERT_EQ(list.size(), 17u);
    EXPECT_EQ(list[0].label, "COM1  " + Dev("ttyS0"));
    EXPECT_TRUE(list[0].offered);
    for (int n = 2; n <= 16; ++n) {
        const Entry& e = list[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(e.port, n);
        EXPECT_EQ(e.label, "COM" + std::to_string(n) + "  " + Dev("ttyS" + std::to_string(n - 1)) +
                               "  (absent)");
        EXPECT_FALSE(e.offered);
    }
    // Last, the entry that asks for a device on the network.
    EXPECT_EQ(list.back().label, "Network device...");
    EXPECT_TRUE(list.back().offered);

    mx12sim::PtySimulator usb, acm;
    const std::string stable = "serial/by-id/usb-Acme_USB_Serial_X123-if00-port0";
    Plug(acm.devicePath(), "ttyACM0");
    Plug(usb.devicePath(), "ttyUSB0");
    Plug("../../ttyUSB0", stable);
    list = OpenList();
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list[0].label, "COM1  " + Dev("ttyS0"));
    EXPECT_EQ(list[1].label, "ttyUSB0  Acme USB Serial X123");
    EXPECT_EQ(list[1].port, 17);
    EXPECT_TRUE(list[1].offered);
    EXPECT_EQ(list[2].label, "ttyACM0  " + Dev("ttyACM0"));
    EXPECT_EQ(list[2].port, 18);
    EXPECT_EQ(list[3].label.substr(0, 6), "COM2  ");
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_DropDCom), 1) << "the port in use stays chosen";

    // Chosen, the adapter gets the whole connection sequence, by its stable name.
    Choose(17);
    EXPECT_EQ(com, 17);
    EXPECT_EQ(usb.frameLog().size(), 4u);
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), usb.firmwareText());
    char device[MAX_PATHNAME_LEN];
    ASSERT_EQ(GetComPortDevice(17, device, sizeof device), 0);
    EXPECT_EQ(device, Dev(stable));

    // Pulled out, it is shown absent and stays the chosen port; plugged in
    // again, it is offered under the same number.
    Pull(stable);
    Pull("ttyUSB0");
    list = OpenList();
    ASSERT_EQ(list.size(), 19u);
    const Entry& gone = list[list.size() - 2];
    EXPECT_EQ(gone.label, "ttyUSB0  Acme USB Serial X123  (absent)");
    EXPECT_EQ(gone.port, 17);
    EXPECT_FALSE(gone.offered);
    EXPECT_EQ(list.back().label, "Network device...");
    EXPECT_EQ(CtrlValue(panelHandle, PANEL_DropDCom), 17);
    Plug(usb.devicePath(), "ttyUSB0");
    Plug("../../ttyUSB0", stable);
    list = OpenList();
    EXPECT_EQ(list[1].label, "ttyUSB0  Acme USB Serial X123");
    EXPECT_EQ(list[1].port, 17);
    EXPECT_TRUE(list[1].offered);
}

// mx12ctl ports lists what the selector lists, in its order: each port's
// number, name, device (the stable name where there is one), description
// and whether its device is there; and --port N opens what N stands for.
TEST_F(PortList, Mx12ctlPortsListsWhatTheSelectorLists) {
    Plug(sim.devicePath(), "ttyS0");
    StartProgram("");
    mx12sim::PtySimulator usb, acm;
    usb.setFirmwareText("the USB adapter's controller");
    const std::string stable = "serial/by-id/usb-Acme_USB_Serial_X123-if00-port0";
    Plug(acm.devicePath(), "ttyACM0");
    Plug(usb.devicePath(), "ttyUSB0");
    Plug("../../ttyUSB0", stable);
    std::vector<Entry> list = OpenList();
    // The selector's last entry asks for a network device; it is no port.
    ASSERT_EQ(list.size(), 19u);
    EXPECT_EQ(list.back().label, "Network device...");
    list.pop_back();

    const CtlOutcome json = Ctl({"ports", "--format", "json"});
    EXPECT_EQ(json.exit, 0) << json.err.toStdString();
    const CtlOutcome text = Ctl({"ports"});
    EXPECT_EQ(text.exit, 0) << text.err.toStdString();
    QList<QByteArray> objects = json.out.split('\n');
    ASSERT_EQ(objects.takeLast(), "");
    QList<QByteArray> rows = text.out.split('\n');
    ASSERT_EQ(rows.takeLast(), "");
    ASSERT_EQ(objects.size(), 18);
    ASSERT_EQ(rows.size(), 19);
    EXPECT_EQ(rows.takeFirst().simplified(), "PORT NAME STATE DEVICE DESCRIPTION");
    for (std::size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].label);
        const QJsonObject p = QJsonDocument::fromJson(objects[static_cast<int>(i)]).object();
        const std::string name = p["name"].toString().toStdString();
        const std::string device = p["device"].toString().toStdString();
        const std::string description = p["description"].toString().toStdString();
        const bool present = p["present"].toBool();
        // The selector's label, made of what mx12ctl lists.
        const std::string what =
            p["port"].toInt() <= NUMBERED_COM_PORTS || description.empty() ? device : description;
        EXPECT_EQ(name + "  " + what + (present ? "" : "  (absent)"), list[i].label);
        EXPECT_EQ(p["port"].toInt(), list[i].port);
        EXPECT_EQ(present, list[i].offered);
        // The same in the text, as columns.
        QStringList expected = {QString::number(list[i].port), QString::fromStdString(name),
                                present ? "present" : "absent", QString::fromStdString(device)};
        if (!description.empty()) {
            expected << QString::fromStdString(description).split(' ');
        }
        EXPECT_EQ(QString::fromUtf8(rows[static_cast<int>(i)]).simplified().split(' '), expected);
    }
    EXPECT_EQ(QJsonDocument::fromJson(objects[1]).object()["device"].toString().toStdString(),
              Dev(stable));

    // The numbers above the numbered ports stand for the devices found, as
    // in the selector: port 17 is the USB adapter.
    const CtlOutcome info = Ctl({"--port", "17", "info"});
    EXPECT_EQ(info.exit, 0) << info.err.toStdString();
    EXPECT_EQ(info.out.toStdString(), usb.firmwareText() + "\n");
}

// A common adapter's name stands whole in the closed selector and in its
// opened list, so the operator reads which adapter is in use.
TEST_F(PortList, AnAdaptersNameStandsWholeInTheSelector) {
    Plug(sim.devicePath(), "ttyS0");
    StartProgram("");
    mx12sim::PtySimulator usb;
    Plug(usb.devicePath(), "ttyUSB0");
    Plug("../../ttyUSB0", "serial/by-id/usb-FTDI_FT232R_USB_UART-if00-port0");
    ASSERT_EQ(OpenList()[1].label, "ttyUSB0  FTDI FT232R USB UART");
    Choose(17);
    ASSERT_EQ(usb.frameLog().size(), 4u);

    QComboBox* ring = Selector();
    QStyleOptionComboBox option;
    option.initFrom(ring);
    option.editable = false;
    const QRect field = ring->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, ring);
    const QFontMetrics metrics(ring->font());
    EXPECT_LE(metrics.horizontalAdvance(ring->currentText()), field.width())
        << ring->currentText().toStdString() << " in " << field.width() << " pixels";

    ring->showPopup();
    QAbstractItemView* view = ring->view();
    for (int i = 0; i < ring->count(); ++i) {
        const QRect item = view->visualRect(view->model()->index(i, 0));
        EXPECT_LE(QFontMetrics(view->font()).horizontalAdvance(ring->itemText(i)), item.width())
            << ring->itemText(i).toStdString();
    }
    ring->hidePopup();
}

TEST_F(PortList, AnAdapterNamedByAnEnvironmentVariableIsListedOnceAsItsNumberedPort) {
    mx12sim::PtySimulator usb;
    Plug(usb.devicePath(), "ttyUSB0");
    StartProgram(Dev("ttyUSB0"));
    const std::vector<Entry> list = OpenList();
    ASSERT_EQ(list.size(), 17u);
    EXPECT_EQ(list[0].label, "COM1  " + Dev("ttyUSB0"));
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS), usb.firmwareText());
}

TEST_F(PortList, AFailedOpenNamesThePortItsDeviceAndTheSystemsReason) {
    StartProgram(""); // no ttyS0 in the device directory
    EXPECT_EQ(CtrlText(panelHandle, PANEL_STATUS),
              "No serial port found COM1 (" + Dev("ttyS0") + "): " + std::strerror(ENOENT));
    EXPECT_STREQ(szStatus, "No serial port found");

    QDir().mkpath(QString::fromStdString(Dev("ttyS1"))); // not a device at all
    Choose(2);
    const std::string text = CtrlText(panelHandle, PANEL_STATUS);
    EXPECT_EQ(text.rfind("Cannot open port COM2 (" + Dev("ttyS1") + "): ", 0), 0u) << text;
    EXPECT_GT(text.size(), ("Cannot open port COM2 (" + Dev("ttyS1") + "): ").size()) << text;
}

TEST(PortOpenFailure, LackingTheRightSaysWhichGroupGivesIt) {
    EXPECT_EQ(serialos::openFailureHint(std::strerror(EACCES)), "is the user in group dialout?");
    EXPECT_EQ(serialos::openFailureHint(std::strerror(ENOENT)), "");
}
