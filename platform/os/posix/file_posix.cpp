// Reading a regular file on POSIX systems.
#include "platform/os/file_os.h"

#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fileos {

bool ReadRegularFile(const QString& path, qint64 maxBytes, QByteArray& data, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is
    // given, so the file is opened that way and looked at before reading.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("not a regular file");
        return false;
    }
    if (st.st_size > maxBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    // The file may grow while it is read: at most maxBytes + 1 bytes are taken.
    QByteArray bytes;
    char chunk[65536];
    while (bytes.size() <= maxBytes) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, n);
    }
    if (bytes.size() > maxBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    data = std::move(bytes);
    return true;
}

int OpenLogForWriting(const QString& path, QString& error) {
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO for writing fails with ENXIO when nobody
    // reads it, instead of waiting.
    const int fd = ::open(name.constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = errno == ENXIO ? QStringLiteral("a FIFO that nobody reads")
                               : QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    return fd;
}

long long WriteSomeToLog(int fd, const char* bytes, long long count, QString& error) {
    for (;;) {
        const ssize_t n = ::write(fd, bytes, static_cast<std::size_t>(count));
        if (n >= 0) {
            return n;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
}

void CloseLog(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool SyncToDisk(int fd, QString& error) {
    if (::fsync(fd) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool ProcessRunning(long long pid) {
    // A process we may not signal still runs.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

} // namespace fileos
