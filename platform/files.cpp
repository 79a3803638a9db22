#include "platform/files.h"
#include "platform/os/file_os.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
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

// Removes what a killed write of `target` left: QSaveFile names its
// temporary file after the target with a dot and six random letters and
// digits ("MX12para.cfg.a3XkQ9"). A name of six small letters is taken for
// the user's own ("MX12para.cfg.backup") and left alone.
void RemoveStaleTemporaryFiles(const QFileInfo& target) {
    const QDir dir = target.absoluteDir();
    const QRegularExpression temporary(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName())));
    static const QRegularExpression word(QStringLiteral("\\.[a-z]{6}$"));
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        if (temporary.match(f.fileName()).hasMatch() && !word.match(f.fileName()).hasMatch()) {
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
    // QSaveFile writes to a temporary file beside the target, syncs it to the
    // disk in commit() and renames it over the target; any failure removes
    // the temporary file and leaves the target alone. It never falls back to
    // writing the target in place unless told to.
    // A FIFO, a device or a directory would be replaced by a plain file.
    const QFileInfo target(QString::fromUtf8(path));
    if (target.exists() && !target.isFile()) {
        SetReason(QStringLiteral("not a regular file"), reason, reasonSize);
        return -1;
    }
    RemoveStaleTemporaryFiles(target);
    QSaveFile file(target.filePath());
    if (!file.open(QIODevice::WriteOnly)) {
        SetReason(file.errorString(), reason, reasonSize);
        return -1;
    }
    std::size_t toWrite = count;
    const std::optional<std::size_t> failAfter = std::exchange(g_failAfter, std::nullopt);
    if (failAfter) {
        toWrite = std::min(count, *failAfter);
    }
    const qint64 written = file.write(bytes, static_cast<qint64>(toWrite));
    if (failAfter) {
        file.cancelWriting();
        file.commit();
        SetReason(QString::fromLocal8Bit(std::strerror(ENOSPC)), reason, reasonSize);
        return -1;
    }
    if (written != static_cast<qint64>(count) || !file.commit()) {
        SetReason(file.errorString(), reason, reasonSize);
        return -1;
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

void FailNextReplaceFileAfter(std::size_t bytes) {
    g_failAfter = bytes;
}
