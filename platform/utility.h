// Time, paths and whole-file helpers of the toolkit layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Monotonic seconds from a fixed origin (the first call); only differences
// are meaningful.
double Timer();
// Pauses for the given seconds without processing events.
void Delay(double seconds);

// The bounded copy of the whole program: copies text into out, a buffer of
// size bytes, as at most size - 1 bytes and a terminating zero. A cut never
// ends inside a UTF-8 sequence. Writes nothing when size is 0. Returns true
// when the whole text fit; a caller that must not use a cut text (a path)
// refuses it then.
bool CopyBounded(char* out, std::size_t size, std::string_view text);
// The same for a zero-terminated text (nullptr counts as ""); it reads at
// most size bytes of it.
bool CopyBounded(char* out, std::size_t size, const char* text);
template <std::size_t N> bool CopyBounded(char (&out)[N], std::string_view text) {
    return CopyBounded(out, N, text);
}
template <std::size_t N> bool CopyBounded(char (&out)[N], const char* text) {
    return CopyBounded(out, N, text);
}

// Largest path, including the terminating zero.
inline constexpr std::size_t MAX_PATHNAME_LEN = 260;

// The directory the program's executable lives in, without a trailing
// separator. Returns 0, or a negative value when it does not fit in size.
int GetProjectDir(char* dir, std::size_t size);
// Joins directory and file name with the platform's separator. Returns 0, or
// a negative value (and an empty path) when the result does not fit in size.
int MakePathname(const char* directory, const char* fileName, char* path, std::size_t size);
// Deletes a file. Returns 0, or a negative value when it could not be deleted.
int CVI_DeleteFile(const char* path);
// Length of a zero-terminated text.
int StringLength(const char* text);

// Create replaces the file; Append adds to its end. An append that fails
// (disk full in the middle of a line, say) takes back what it wrote, so a
// file that grows by lines never ends in part of one.
enum class FileMode { Create, Append };
// Writes count unsigned values as text, valuesPerLine values to a line,
// separated by `separator`, each right-aligned in a field of fieldWidth
// characters (0: no padding). Lines end with carriage return and line feed.
// Returns 0, or a negative value when the file cannot be written (the reason
// is then LastFileError()).
int ArrayToFile(const char* path, const std::uint32_t* values, int count, int valuesPerLine,
                char separator, int fieldWidth, FileMode mode);
// Reads up to count unsigned decimal numbers separated by blanks, tabs or line
// ends. Returns how many were read (fewer when the file ends or holds text
// that is not a number), or a negative value when the file cannot be opened.
// A number above 4294967295 ends the reading like text does.
int FileToArray(const char* path, std::uint32_t* values, int count);
// Whether path could be written now, without writing it: a regular file the
// user may write, or a new name in a directory the user may write into.
// Returns 0, or a negative value with the reason in LastFileError().
int CheckFileWritable(const char* path);
// Writes raw bytes to a file (Create or Append). Returns 0 or a negative value.
int WriteBytesToFile(const char* path, const char* bytes, std::size_t count, FileMode mode);
// The system's reason, as text, for the last failure of a file helper above
// ("No such file or directory", "No space left on device", ...); empty
// before the first failure.
const char* LastFileError();
