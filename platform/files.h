// Whole-file writes and reads that tell why they failed.
//
// Paths are UTF-8 texts. A failure's reason is the system's own text (for
// example "No such file or directory"), copied into `reason` cut to
// reasonSize - 1 characters and always terminated.
#pragma once

#include <cstddef>

// Replaces the file at `path` with `count` bytes without ever leaving it
// half-written: the bytes go to a temporary file in the same directory, which
// is flushed to the disk and then renamed over `path` (a missing file is
// created; one that is no regular file, such as a FIFO or a device, is
// refused). Returns 0; or -1 when any step fails, and then `path` keeps
// whatever it held before and no temporary file remains. Temporary files
// that an earlier write of the same file left behind (the program was killed
// in the middle) are removed first.

int ReplaceFile(const char* path, const char* bytes, std::size_t count, char* reason,
                std::size_t reasonSize);

// Reads the whole file at `path` into buffer. Returns the byte count; -1 when
// it is no regular file, cannot be opened or read, or holds more than size
// bytes (then nothing of it counts).
int ReadWholeFile(const char* path, char* buffer, std::size_t size, char* reason,
                  std::size_t reasonSize);

// The directory where the program proposes the files a user writes:
// `preferred` (the program's own directory) when the user may write there,
// else the user's documents directory, or the home directory when there is
// none. Returns 0, or -1 when the result does not fit in size.
int GetUserFilesDir(const char* preferred, char* dir, std::size_t size);

// --- a log written while the line runs ---------------------------------------

// Opens the log file at `path` (created, or emptied), one at a time. A FIFO
// that nobody reads is refused at once instead of waited for. Returns 0, or
// -1 with the system's reason.
int OpenLogFile(const char* path, char* reason, std::size_t reasonSize);
// Appends count bytes without ever making the caller wait: what a slow
// reader of a FIFO or pipe cannot take at once is lost (and counted), and
// after a write failed (a full disk, a reader gone) nothing more is written.
void WriteLogFile(const char* bytes, std::size_t count);
// Whether everything written since the log was opened is in it; if not,
// `reason` says why (the first failure, or how many writes a slow reader
// lost).
bool LogFileWhole(char* reason, std::size_t reasonSize);
// Closes the log; harmless when none is open.
void CloseLogFile();
