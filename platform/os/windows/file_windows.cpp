// Reading a regular file on Windows, where a path in the file system names no
// FIFO; devices (CON, COM1, ...) and directories are refused before opening.
#include "platform/os/file_os.h"

#include <QFile>
#include <QFileInfo>

namespace fileos {

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data, QString& error) {
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("No such file or directory");
        return false;
    }
    if (!info.isFile()) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    if (file.size() > maxBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    data = std::move(bytes);
    return true;
}

} // namespace fileos
