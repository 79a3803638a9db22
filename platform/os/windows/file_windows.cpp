// Reading a regular file on Windows, where a path in the file system names no
// FIFO; devices (CON, COM1, ...) and directories are refused before opening.
#include "platform/os/file_os.h"

#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace fileos {

// Reads the whole file into `data` only when it holds at most `maxBytes` bytes; on any failure
// `data` is left as it was and `error` holds the reason. Existence and kind are checked before
// opening, so a directory or device name gets its own message instead of the open's error text.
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
    // A reported size above the limit is refused before any byte is read.
    if (file.size() > maxBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    // Asking for one byte more than allowed catches a file larger than its reported size: with
    // maxBytes 100, a read that returns 101 bytes is refused.
    QByteArray bytes = file.read(maxBytes + 1);
    if (bytes.size() > maxBytes) {
        error = QStringLiteral("larger than %1 bytes").arg(maxBytes);
        return false;
    }
    // The caller's buffer is filled only after every check has passed.
    data = std::move(bytes);
    return true;
}

// Windows keeps no FIFOs among the files: a log is a plain file.
int OpenLogForWriting(const QString& path, QString& error) {
    // Creates the file or empties an existing one; _O_BINARY keeps bytes as written and
    // _O_NOINHERIT keeps the descriptor out of child processes. A negative result comes with
    // `error` set.
    const int fd =
        ::_wopen(reinterpret_cast<const wchar_t*>(path.utf16()),
                 _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
    }
    return fd;
}

long long WriteSomeToLog(int fd, const char* bytes, long long count, QString& error) {
    // One write only: the result may be fewer than `count`, so a caller that wants every byte
    // written calls again with the rest.
    const int n = ::_write(fd, bytes, static_cast<unsigned>(count));
    if (n < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    return n;
}

// A negative descriptor, as a failed OpenLogForWriting returns, is ignored, so the result of an
// open can be closed without a check.
void CloseLog(int fd) {
    if (fd >= 0) {
        ::_close(fd);
    }
}

bool SyncToDisk(int fd, QString& error) {
    if (::_commit(fd) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

bool ProcessRunning(long long pid) {
    HANDLE process =
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) {
        // A process that exists but refuses even limited query access counts as running; any other
        // failure to open it counts as not running.
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    // An open handle may belong to a process that has already ended, so its exit code decides.
    const bool running = ::GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

} // namespace fileos
