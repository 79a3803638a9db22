#include "platform/files.h"
#include "platform/os/file_os.h"
#include "platform/files_testing.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

namespace {

// Set by the test hook: the byte count after which the next ReplaceFile
// fails.
std::optional<std::size_t> g_failAfter;

void SetReason(const QString& text, char* reason, std::size_t size) {
    if (reason == nullptr || size == 0) {
        return;
    }
    const QByteArray utf8 = text.toUtf8();
    const std::size_t n = std::min(static_cast<std::size_t>(utf8.size()), size - 1);
    std::memcpy(reason, utf8.constData(), n);
    reason[n] = '\0';
}

// The temporary file of a replacing write: hidden, named so that no user's
// file looks like it, with the id of the process that writes it, so that a
// later write can tell one left behind by a killed program (whose process
// is gone) from one still being written:
// ".mx12-4242-a3XkQ9.tmp".
const QRegularExpression& TemporaryName() {
    static const QRegularExpression name(QStringLiteral("^\\.mx12-([0-9]+)-[A-Za-z0-9]{6}\\.tmp$"));
    return name;
}

QString NewTemporaryName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString random;
    for (int i = 0; i < 6; ++i) {
        random += QLatin1Char(kLetters[QRandomGenerator::global()->bounded(62)]);
    }
    return QStringLiteral(".mx12-%1-%2.tmp").arg(QCoreApplication::applicationPid()).arg(random);
}

// Removes the temporary files that writes killed half-way left in `dir`:
// only files of our own name whose writer no longer runs.
void RemoveStaleTemporaryFiles(const QDir& dir) {
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        const QRegularExpressionMatch m = TemporaryName().match(f.fileName());
        if (m.hasMatch() && !fileos::ProcessRunning(m.captured(1).toLongLong())) {
            QFile::remove(f.absoluteFilePath());
        }
    }
}

} // namespace

int GetUserFilesDir(const char* preferred, char* dir, std::size_t size) {
    QString chosen = preferred != nullptr ? QString::fromUtf8(preferred) : QString();
    const QFileInfo info(chosen);
    if (chosen.isEmpty() || !info.isDir() || !info.isWritable()) {
        chosen = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) {
            chosen = QDir::homePath();
        }
    }
    const QByteArray utf8 = QDir::toNativeSeparators(chosen).toUtf8();
    if (dir == nullptr || static_cast<std::size_t>(utf8.size()) >= size) {
        return -1;
    }
    std::memcpy(dir, utf8.constData(), static_cast<std::size_t>(utf8.size()) + 1);
    return 0;
}

int ReplaceFile(const char* path, const char* bytes, std::size_t count, char* reason,
                std::size_t reasonSize) {
    SetReason(QString(), reason, reasonSize);
    if (path == nullptr || (bytes == nullptr && count > 0)) {
        SetReason(QStringLiteral("Invalid argument"), reason, reasonSize);
        return -1;
    }
    // The bytes go to a temporary file beside the target, which is synced
    // to the disk and then renamed over the target; any failure removes the
    // temporary file and leaves the target alone.
    // A FIFO, a device or a directory would be replaced by a plain file.
    QFileInfo target(QString::fromUtf8(path));
    if (target.exists() && !target.isFile()) {
        SetReason(QStringLiteral("not a regular file"), reason, reasonSize);
        return -1;
    }
    // A link is followed: the file it leads to is replaced, the link stays.
    if (target.isSymLink() && target.exists()) {
        target = QFileInfo(target.canonicalFilePath());
    }
    const QDir dir = target.absoluteDir();
    if (!dir.exists()) {
        SetReason(QString::fromLocal8Bit(std::strerror(ENOENT)), reason, reasonSize);
        return -1;
    }
    RemoveStaleTemporaryFiles(dir);
    QFile file(dir.filePath(NewTemporaryName()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        SetReason(file.errorString(), reason, reasonSize);
        return -1;
    }
    const auto fail = [&](const QString& why) {
        SetReason(why, reason, reasonSize);
        file.remove();
        return -1;
    };
    if (target.exists()) {
        // The new file keeps who may read and write the old one.
        file.setPermissions(target.permissions());
    }
    std::size_t toWrite = count;
    const std::optional<std::size_t> failAfter = std::exchange(g_failAfter, std::nullopt);
    if (failAfter) {
        toWrite = std::min(count, *failAfter);
    }
    const qint64 written = file.write(bytes, static_cast<qint64>(toWrite));
    if (failAfter) {
        return fail(QString::fromLocal8Bit(std::strerror(ENOSPC)));
    }
    if (written != static_cast<qint64>(count) || !file.flush()) {
        return fail(file.errorString());
    }
    QString why;
    if (!fileos::SyncToDisk(file.handle(), why)) {
        return fail(why);
    }
    file.close();
    std::error_code error;
    std::filesystem::rename(file.fileName().toStdU16String(),
                            target.absoluteFilePath().toStdU16String(), error);
    if (error) {
        return fail(QString::fromStdString(error.message()));
    }
    return 0;
}

int ReadWholeFile(const char* path, char* buffer, std::size_t size, char* reason,
                  std::size_t reasonSize) {
    SetReason(QString(), reason, reasonSize);
    if (path == nullptr || buffer == nullptr) {
        SetReason(QStringLiteral("Invalid argument"), reason, reasonSize);
        return -1;
    }
    // Only a regular file is read: a FIFO or a device could block for ever.
    QByteArray content;
    QString why;
    const auto limit = static_cast<qint64>(std::min<std::size_t>(size, INT32_MAX));
    if (!fileos::ReadRegularFile(QString::fromUtf8(path), limit, content, why)) {
        SetReason(why, reason, reasonSize);
        return -1;
    }
    std::memcpy(buffer, content.constData(), static_cast<std::size_t>(content.size()));
    return static_cast<int>(content.size());
}

namespace {

// The log file: its descriptor (-1: none), the first failure and the writes
// lost to a slow reader.
int g_logFd = -1;
QString g_logFailure;
long long g_logLost = 0;

} // namespace

int OpenLogFile(const char* path, char* reason, std::size_t reasonSize) {
    CloseLogFile();
    QString why;
    g_logFd = path != nullptr ? fileos::OpenLogForWriting(QString::fromUtf8(path), why) : -1;
    if (g_logFd < 0) {
        SetReason(path != nullptr ? why : QStringLiteral("Invalid argument"), reason, reasonSize);
        return -1;
    }
    return 0;
}

void WriteLogFile(const char* bytes, std::size_t count) {
    if (g_logFd < 0 || !g_logFailure.isEmpty()) {
        return;
    }
    std::size_t done = 0;
    while (done < count) {
        const long long n = fileos::WriteSomeToLog(
            g_logFd, bytes + done, static_cast<long long>(count - done), g_logFailure);
        if (n < 0) {
            return;
        }
        if (n == 0) {
            ++g_logLost;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

bool LogFileWhole(char* reason, std::size_t reasonSize) {
    if (!g_logFailure.isEmpty()) {
        SetReason(g_logFailure, reason, reasonSize);
        return false;
    }
    if (g_logLost > 0) {
        SetReason(QStringLiteral("its reader was too slow for %1 write%2")
                      .arg(g_logLost)
                      .arg(g_logLost == 1 ? "" : "s"),
                  reason, reasonSize);
        return false;
    }
    SetReason(QString(), reason, reasonSize);
    return true;
}

void CloseLogFile() {
    fileos::CloseLog(g_logFd);
    g_logFd = -1;
    g_logFailure.clear();
    g_logLost = 0;
}

void FailNextReplaceFileAfter(std::size_t bytes) {
    g_failAfter = bytes;
}
