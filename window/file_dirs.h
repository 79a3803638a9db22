// Where the file dialogs start: at first in the directory where the user may
// write files (the program's own directory, else the documents directory or
// home), then, for the rest of the session, in the directory of the file last
// chosen of the same kind. Nothing of it is kept between runs.
#pragma once

namespace mx12 {

enum class FileKind { Parameter, Recorder };

// Sets every kind's directory to the one where the user may write, judged
// from the program's directory.
void InitFileDirs(const char* programDir);
const char* FileDir(FileKind kind);
// Takes the directory of `path`, a file just chosen, for its kind.
void RememberFileDir(FileKind kind, const char* path);

} // namespace mx12
