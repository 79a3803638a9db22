// Time, paths and whole-file helpers of the toolkit layer.
#include "platform/utility.h"
#include "platform/utility_testing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

double (*g_timerSource)() = nullptr;

double SteadySeconds() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point origin = Clock::now();
    return std::chrono::duration<double>(Clock::now() - origin).count();
}

// A path is copied whole or not at all: one that does not fit leaves an
// empty text (when there is room for one) and fails.
int CopyPath(const std::string& path, char* out, std::size_t size) {
    if (CopyBounded(out, size, path)) {
        return 0;
    }
    CopyBounded(out, size, "");
    return -1;
}

char g_fileError[128] = "";

// Keeps the system's reason for a failed file call; gives the failure result.
int FileFailed(int error) {
    CopyBounded(g_fileError, std::strerror(error != 0 ? error : EIO));
    return -1;
}

constexpr std::uintmax_t kUnknownSize = static_cast<std::uintmax_t>(-1);

// True, with the reason kept, when path names something other than a regular
// file: opening a FIFO waits for the other side for ever, and a device or a
// directory is no file to keep values in. A path that does not exist yet
// passes.
bool RefusedAsNoFile(const char* path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_regular_file(status)) {
        return false;
    }
    CopyBounded(g_fileError, "not a regular file");
    return true;
}

// A file open for writing, and its size before an append (kUnknownSize when
// it cannot be told).
struct OutFile {
    std::FILE* file = nullptr;
    std::uintmax_t startSize = kUnknownSize;
};

// Opens path for writing; on failure file is nullptr and the reason is kept.
OutFile OpenForWrite(const char* path, FileMode mode) {
    OutFile out;
    if (path == nullptr || path[0] == '\0') {
        FileFailed(ENOENT);
        return out;
    }
    if (RefusedAsNoFile(path)) {
        return out;
    }
    out.file = std::fopen(path, mode == FileMode::Append ? "ab" : "wb");
    if (out.file == nullptr) {
        FileFailed(errno);
    } else if (mode == FileMode::Append) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        out.startSize = error ? kUnknownSize : size;
    }
    return out;
}

// Closes the file and reports whether everything written reached it. A
// failed append is cut back to where it began, so no part of what it wrote
// stays behind. errno is read first: it still tells why a write failed.
int Finish(const OutFile& out, bool ok, const char* path) {
    int error = ok ? 0 : errno;
    if (std::fclose(out.file) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok) {
        return 0;
    }
    std::error_code ignored;
    if (out.startSize != kUnknownSize && std::filesystem::is_regular_file(path, ignored)) {
        std::filesystem::resize_file(path, out.startSize, ignored);
    }
    return FileFailed(error);
}

} // namespace

bool CopyBounded(char* out, std::size_t size, std::string_view text) {
    if (out == nullptr || size == 0) {
        return false;
    }
    std::size_t n = std::min(text.size(), size - 1);
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
        --n; // text[n] continues the sequence before it
    }
    std::copy_n(text.data(), n, out);
    out[n] = '\0';
    return n == text.size();
}

bool CopyBounded(char* out, std::size_t size, const char* text) {
    std::size_t length = 0;
    while (text != nullptr && length < size && text[length] != '\0') {
        ++length;
    }
    return CopyBounded(out, size, std::string_view(text != nullptr ? text : "", length));
}

double Timer() {
    return g_timerSource != nullptr ? g_timerSource() : SteadySeconds();
}

void SetTimerSource(double (*source)()) {
    g_timerSource = source;
}

void Delay(double seconds) {
    if (std::isfinite(seconds) && seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

int GetProjectDir(char* dir, std::size_t size) {
    if (QCoreApplication::instance() == nullptr) {
        CopyBounded(dir, size, "");
        return -1;
    }
    std::string path =
        QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString();
    while (path.size() > 1 && path.back() == kSeparator) {
        path.pop_back();
    }
    return CopyPath(path, dir, size);
}

int MakePathname(const char* directory, const char* fileName, char* path, std::size_t size) {
    if (directory == nullptr || fileName == nullptr) {
        CopyBounded(path, size, "");
        return -1;
    }
    std::string joined = directory;
    if (!joined.empty() && joined.back() != kSeparator && joined.back() != '/') {
        joined += kSeparator;
    }
    joined += fileName;
    return CopyPath(joined, path, size);
}

int CVI_DeleteFile(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return FileFailed(ENOENT);
    }
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return FileFailed(EISDIR);
    }
    if (RefusedAsNoFile(path)) {
        return -1; // a FIFO or a device node stays
    }
    return std::remove(path) == 0 ? 0 : FileFailed(errno);
}

int StringLength(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    const std::size_t n = std::strlen(text);
    return n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(n);
}

int ArrayToFile(const char* path, const std::uint32_t* values, int count, int valuesPerLine,
                char separator, int fieldWidth, FileMode mode) {
    if (count < 0 || valuesPerLine < 1 || fieldWidth < 0 || fieldWidth > 64 ||
        (values == nullptr && count > 0)) {
        return FileFailed(EINVAL);
    }
    const OutFile out = OpenForWrite(path, mode);
    if (out.file == nullptr) {
        return -1;
    }
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const bool lastOnLine = (i + 1) % valuesPerLine == 0 || i + 1 == count;
        ok = std::fprintf(out.file, "%*lu%s", fieldWidth, static_cast<unsigned long>(values[i]),
                          lastOnLine ? "\r\n" : "") >= 0;
        if (ok && !lastOnLine) {
            ok = std::fputc(separator, out.file) != EOF;
        }
    }
    return Finish(out, ok, path);
}

int FileToArray(const char* path, std::uint32_t* values, int count) {
    if (path == nullptr || count < 0 || (values == nullptr && count > 0)) {
        return FileFailed(EINVAL);
    }
    if (RefusedAsNoFile(path)) {
        return -1;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return FileFailed(errno);
    }
    const auto isBlank = [](int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    int read = 0;
    int c = std::fgetc(file);
    while (read < count) {
        while (isBlank(c)) {
            c = std::fgetc(file);
        }
        if (c < '0' || c > '9') {
            break; // end of file, or text that is no number
        }
        std::uint64_t number = 0;
        bool tooLarge = false;
        for (; c >= '0' && c <= '9'; c = std::fgetc(file)) {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            tooLarge = tooLarge || number > UINT32_MAX;
            if (tooLarge) {
                number = UINT32_MAX + std::uint64_t{1}; // stays above the limit, no overflow
            }
        }
        if (tooLarge || (c != EOF && !isBlank(c))) {
            break; // "123abc" is no number either
        }
        values[read++] = static_cast<std::uint32_t>(number);
    }
    std::fclose(file);
    return read;
}

int CheckFileWritable(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        return FileFailed(ENOENT);
    }
    if (RefusedAsNoFile(path)) {
        return -1;
    }
    const QFileInfo file(QString::fromUtf8(path));
    if (file.exists()) {
        return file.isWritable() ? 0 : FileFailed(EACCES);
    }
    const QFileInfo dir(file.absolutePath());
    if (!dir.isDir()) {
        return FileFailed(ENOENT);
    }
    return dir.isWritable() ? 0 : FileFailed(EACCES);
}

int WriteBytesToFile(const char* path, const char* bytes, std::size_t count, FileMode mode) {
    if (bytes == nullptr && count > 0) {
        return FileFailed(EINVAL);
    }
    const OutFile out = OpenForWrite(path, mode);
    if (out.file == nullptr) {
        return -1;
    }
    const bool ok = count == 0 || std::fwrite(bytes, 1, count, out.file) == count;
    return Finish(out, ok, path);
}

const char* LastFileError() {
    return g_fileError;
}
