/*
 * Asks the operator, in a modal dialog, for the host, TCP port and line kind of a serial device
 * server, and returns them as one URL. Every edit rebuilds the URL and hands it to CheckComDevice,
 * so OK is enabled only for a device the serial layer accepts, and the line under the fields shows
 * the reason otherwise. After OK the choices go into the file's globals, which preset the dialog
 * the next time in this run.
 */
#include "platform/net_dialog.h"

#include "platform/rs232.h"
#include "platform/toolkit.h"
#include "platform/utility.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <string>

namespace {

// The kinds of line, as the dialog offers them, and their URL schemes.
struct Kind {
    const char* label;
    const char* scheme;
};
// The order here is the combo box's order, so a combo index (and g_kind) indexes this table
// directly.
constexpr Kind kKinds[] = {
    {"RFC 2217 (telnet with com-port control)", "rfc2217"},
    {"Raw TCP", "socket"},
};

// What was chosen last in this run.
std::string g_host;
int g_port = 4001;
// Index into kKinds; 0 preselects RFC 2217.
int g_kind = 0;

std::string Url(const QString& host, int port, int kind) {
    std::string h = host.trimmed().toStdString();
    // An IPv6 address is written in brackets; a name or IPv4 address has no colon.
    if (h.find(':') != std::string::npos && h.front() != '[') {
        h = "[" + h + "]";
    }
    return std::string(kKinds[kind].scheme) + "://" + h + ":" + std::to_string(port);
}

} // namespace

int NetworkDevicePopup(char* url, std::size_t size) {
    if (url == nullptr || size == 0) {
        return TK_ERR_GENERAL;
    }
    if (QApplication::instance() == nullptr) {
        return TK_ERR_NOT_STARTED;
    }
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("NetworkDevice"));
    dialog.setWindowTitle(QStringLiteral("Network device"));
    // Widgets made without a parent are reparented to the dialog by its form layout, so they are
    // deleted along with the stack dialog on return.
    auto* host = new QLineEdit(QString::fromStdString(g_host));
    host->setObjectName(QStringLiteral("NetHost"));
    host->setPlaceholderText(QStringLiteral("host name or address"));
    auto* port = new QSpinBox;
    port->setObjectName(QStringLiteral("NetPort"));
    port->setRange(1, 65535);
    port->setValue(g_port);
    auto* kind = new QComboBox;
    kind->setObjectName(QStringLiteral("NetKind"));
    for (const Kind& k : kKinds) {
        kind->addItem(QString::fromLatin1(k.label));
    }
    kind->setCurrentIndex(g_kind);
    auto* problem = new QLabel;
    problem->setObjectName(QStringLiteral("NetProblem"));
    problem->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* form = new QFormLayout(&dialog);
    form->addRow(QStringLiteral("&Host:"), host);
    form->addRow(QStringLiteral("&Port:"), port);
    form->addRow(QStringLiteral("&Kind:"), kind);
    form->addRow(problem);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // OK only for a device the serial layer takes; the line says why not.
    const auto check = [&] {
        // Stays empty unless CheckComDevice writes a reason, so a valid device leaves the problem
        // line blank.
        char why[320] = "";
        const bool empty = host->text().trimmed().isEmpty();
        const bool valid =
            !empty && CheckComDevice(Url(host->text(), port->value(), kind->currentIndex()).c_str(),
                                     why, sizeof why) == 0;
        buttons->button(QDialogButtonBox::Ok)->setEnabled(valid);
        problem->setText(empty ? QStringLiteral("Enter the device server's host name or address.")
                               : QString::fromLocal8Bit(why));
    };
    QObject::connect(host, &QLineEdit::textChanged, &dialog, check);
    QObject::connect(port, &QSpinBox::valueChanged, &dialog, check);
    QObject::connect(kind, &QComboBox::currentIndexChanged, &dialog, check);
    // Runs once before the dialog shows, so OK and the problem line already match the preset
    // values.
    check();
    host->setFocus();

    if (dialog.exec() != QDialog::Accepted) {
        return 0;
    }
    const std::string chosen = Url(host->text(), port->value(), kind->currentIndex());
    // The URL needs room for its terminator; one that does not fit fails without saving the
    // choices.
    if (chosen.size() >= size) {
        return TK_ERR_GENERAL;
    }
    g_host = host->text().trimmed().toStdString();
    g_port = port->value();
    g_kind = kind->currentIndex();
    CopyBounded(url, size, chosen);
    return 1;
}
