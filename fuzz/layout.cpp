// The layout loader on arbitrary bytes, as the layout file: the same parsing
// and checks LoadPanel and the start-up check (CheckLayout) use, and for a
// file they accept, its panels built as LoadPanel builds them (offscreen).
// Besides no crash, hang or sanitizer report, a refused file must give one
// printable line, and an accepted one must keep the promises the toolkit
// builds on.
#include "fuzz/support.h"
#include "platform/layout.h"
#include "platform/toolkit.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "KVORMX12TRGVV11x.h"

using fuzz::Require;

namespace {

bool IsErrorLine(const QString& error, const QString& shown) {
    return error.startsWith(shown) && layout::Printable(error) == error;
}

QString g_file; // where an accepted layout is written for LoadPanel

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::StartToolkit(argc, argv);
    g_file = QDir::tempPath() +
             QStringLiteral("/mx12-fuzz-layout-%1.uir").arg(QCoreApplication::applicationPid());
    std::atexit([] { QFile::remove(g_file); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy, as a file read gives it: Qt's parser may rely on the
    // terminating zero a QByteArray keeps.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString shown = QStringLiteral("fuzz.uir");
    std::vector<layout::Panel> panels;
    QString error;
    if (!layout::ParseLayout(bytes, shown, panels, error)) {
        Require(IsErrorLine(error, shown));
        return 0;
    }
    for (const layout::Panel& p : panels) {
        Require(p.resource >= 1 && p.width >= 1 && p.width <= layout::kMaxExtent && p.height >= 1 &&
                p.height <= layout::kMaxExtent);
        for (const layout::Control& c : p.controls) {
            Require(c.left >= 0 && c.width >= 0 && c.left + c.width <= p.width);
            Require(c.top >= 0 && c.height >= 0 && c.top + c.height <= p.height);
            Require(c.min <= c.max);
            Require(c.kind != layout::Kind::Ring || !c.entries.empty());
        }
    }
    if (!layout::MatchConstants(panels, kUirConstants, std::size(kUirConstants), shown, error)) {
        Require(IsErrorLine(error, shown));
    }

    QFile file(g_file);
    Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    Require(file.write(bytes) == bytes.size());
    file.close();
    const QByteArray path = QFile::encodeName(g_file);
    for (const layout::Panel& p : panels) {
        const int handle = LoadPanel(0, path.constData(), p.resource);
        Require(handle > 0);
        DisplayPanel(handle);
        ProcessSystemEvents(0);
        DiscardPanel(handle);
    }
    return 0;
}
