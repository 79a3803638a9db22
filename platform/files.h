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

// --- test hook ----------------------------------------------------------------

// Makes the next ReplaceFile fail as a full disk would, once `bytes` bytes
// have gone to its temporary file.
void FailNextReplaceFileAfter(std::size_t bytes);
