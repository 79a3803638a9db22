// mx12ctl run as a script runs it: the real program of this build in a
// process of its own, without any display, its output and exit status kept;
// and the files it reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

struct CtlOutcome {
    int exit = -1;
    QByteArray out;
    QByteArray err;
};

inline QString BuildDir() {
    return QString::fromLocal8Bit(qgetenv("MX12_BUILD_DIR"));
}

// Runs mx12ctl with `args` in `workingDir` (empty: this process's) and no
// display of any kind.
inline CtlOutcome Ctl(const QStringList& args, int timeoutMs = 30000,
                      const QString& workingDir = {}) {
    QProcess ctl;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(name);
    }
    ctl.setProcessEnvironment(env);
    if (!workingDir.isEmpty()) {
        ctl.setWorkingDirectory(workingDir);
    }
    ctl.start(BuildDir() + "/mx12ctl", args);
    EXPECT_TRUE(ctl.waitForStarted(5000));
    if (!ctl.waitForFinished(timeoutMs)) {
        ctl.kill();
        ctl.waitForFinished();
        ADD_FAILURE() << "mx12ctl " << args.join(' ').toStdString() << " did not end";
        return {};
    }
    EXPECT_EQ(ctl.exitStatus(), QProcess::NormalExit);
    return {ctl.exitCode(), ctl.readAllStandardOutput(), ctl.readAllStandardError()};
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}
