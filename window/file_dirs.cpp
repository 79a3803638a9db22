/*
 * Keeps one dialog start directory per file kind: InitFileDirs fills both from the user-writable
 * directory, and RememberFileDir replaces one with a chosen file's folder.
 */
#include "window/file_dirs.h"

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/utility.h"

namespace mx12 {

namespace {

char dirs[2][MAX_PATHNAME_LEN];

char* DirOf(FileKind kind) {
    // Parameter uses slot 0; any other kind uses slot 1.
    return dirs[kind == FileKind::Parameter ? 0 : 1];
}

} // namespace

void InitFileDirs(const char* programDir) {
    char dir[MAX_PATHNAME_LEN];
    if (GetUserFilesDir(programDir, dir, sizeof dir) < 0) {
        CopyBounded(dir, programDir); // a home too long for a path: stay where we are
    }
    CopyBounded(DirOf(FileKind::Parameter), MAX_PATHNAME_LEN, dir);
    CopyBounded(DirOf(FileKind::Recorder), MAX_PATHNAME_LEN, dir);
}

const char* FileDir(FileKind kind) {
    return DirOf(kind);
}

void RememberFileDir(FileKind kind, const char* path) {
    const std::string dir = std::filesystem::path(path).parent_path().string();
    // A bare file name has an empty parent, so the previous directory stays.
    if (!dir.empty()) {
        CopyBounded(DirOf(kind), MAX_PATHNAME_LEN, dir);
    }
}

} // namespace mx12
