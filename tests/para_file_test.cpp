// The parameter file through the Send and Get buttons with the File target:
// the exact bytes written, reading back, files that are not parameter files,
// writes that fail, and the file dialog.
#include "support/program_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "KVORMX12TRGVV11x.h"
#include "params/para_file.h"
#include "params/para_panels.h"
#include "platform/files.h"
#include "window/file_dirs.h"
#include "state/para_record.h"
#include "platform/toolkit_testing.h"
#include "platform/files_testing.h"
#include "window/window_state.h"

using namespace mx12;

namespace {

// Reads the whole file as raw bytes, with no line-end translation, so "\r\n" stays two bytes when
// compared with kDistinctFile; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    // The stream is a temporary, so it is closed and flushed at the end of this statement, before
    // the program opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<int> AllVariables() {
    // Channel A and B values alternate, then the common words follow; expected vectors in the
    // tests must use this same order to compare equal.
    return {powerA,   powerB,      refA,        refB,       tolA,     tolB,    triglvlA,
            triglvlB, pretriggerA, pretriggerB, hysteresis, polarity, hold,    average,
            hwmode,   evalmode,    trigmode,    outmode,    anamode,  scantime};
}

// A parameter set with a different value in every word, common words
// included, and 16-bit extremes.
void SetDistinctVariables() {
    // The values are chained with the comma operator; triglvlA's 0x8123 is written to the file as
    // 33059, and refA and scantime take the 16-bit maximum 65535.
    powerA = 1, refA = 65535, tolA = 300, triglvlA = 0x8123, pretriggerA = 7;
    powerB = 4000, refB = 2, tolB = 12345, triglvlB = 0x4005, pretriggerB = 99;
    hysteresis = 20, polarity = 1, hold = 100, average = 8, hwmode = 2;
    evalmode = 3, trigmode = 4, outmode = 5, anamode = 6, scantime = 65535;
}

// What the program writes for SetDistinctVariables: channel A's record, then
// channel B's.
const char* const kDistinctFile = "    0\r\n    1\r\n65535\r\n  300\r\n33059\r\n"
                                  "   20\r\n    1\r\n  100\r\n    8\r\n    2\r\n"
                                  "    3\r\n    4\r\n    5\r\n    6\r\n    7\r\n65535\r\n"
                                  "    1\r\n 4000\r\n    2\r\n12345\r\n16389\r\n"
                                  "   20\r\n    1\r\n  100\r\n    8\r\n    2\r\n"
                                  "    3\r\n    4\r\n    5\r\n    6\r\n   99\r\n65535\r\n";

// The lines of a file of 32 values, each printed by `format`.
std::string FileOf(const std::vector<unsigned long>& values, const char* format) {
    // `format` must take exactly one unsigned long; a line longer than 63 characters would be cut
    // off by snprintf.
    std::string text;
    char line[64];
    for (unsigned long v : values) {
        std::snprintf(line, sizeof line, format, v);
        text += line;
    }
    return text;
}

// The text must not be empty, since pop_back on an empty string is undefined.
std::string WithoutLastByte(std::string text) {
    text.pop_back();
    return text;
}

std::string Lines(int count, const char* line) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

} // namespace

class ParaFile : public ProgramTest {
  protected:
    // Each test starts with the File target chosen; only the value-changed event is sent, and the
    // ASSERT checks that it alone sets `target`.
    void SetUp() override {
        StartProgram();
        ASSERT_TRUE(dir_.isValid());
        SetCtrlVal(panelHandle, PANEL_RBTFile, 1);
        CallCtrlCallback(panelHandle, PANEL_RBTFile, EVENT_VAL_CHANGED);
        ASSERT_EQ(target, DATFILE);
    }
    std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
    // The filter has no QDir::System, so FIFOs, sockets and device files are not listed; hidden
    // files are listed so that temporary files left by a write show up.
    std::vector<std::string> DirEntries() const {
        std::vector<std::string> names;
        for (const QString& n :
             QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            names.push_back(n.toStdString());
        }
        return names;
    }
    // A mouse click on a button: the press, then the commit.
    static void Click(int control) {
        CallCtrlCallback(panelHandle, control, EVENT_LEFT_CLICK);
        CallCtrlCallback(panelHandle, control, EVENT_COMMIT);
    }
    // Queuing the answer makes the file selection return `path` without showing the dialog; a send
    // defaults to a new file, a get to an existing one.
    static void SendTo(const std::string& path, int result = VAL_NEW_FILE_SELECTED) {
        QueueFileSelectAnswer(result, path.c_str());
        Click(PANEL_BTNSend);
    }
    static void GetFrom(const std::string& path, int result = VAL_EXISTING_FILE_SELECTED) {
        QueueFileSelectAnswer(result, path.c_str());
        Click(PANEL_BTNGet);
    }
    static std::string Status() { return CtrlText(panelHandle, PANEL_STATUS); }

    // Each test gets a fresh directory, which is removed with everything in it when the fixture is
    // destroyed.
    QTemporaryDir dir_;
};

TEST_F(ParaFile, SendWritesBothRecordsFromThePanelsAsThirtyTwoFixedWidthLines) {
    SetDistinctVariables();
    SetPanelValues();
    // This change comes after SetPanelValues, so the file still holds 1 for channel A's power, and
    // the send copies the panels back into the variables, as the check on powerA below shows.
    powerA = 9999; // the panels, not the variables, are written
    const std::string path = Path("MX12para.cfg");
    SendTo(path);
    EXPECT_EQ(ReadBytes(path), kDistinctFile);
    EXPECT_STREQ(file_name, path.c_str());
    EXPECT_EQ(Status(), "Transmit...");
    // pp[0] holds the channel word of the record built last, so 1 means channel B.
    EXPECT_EQ(pp[0], 1); // channel B's record was built last
    EXPECT_EQ(powerA, 1);

    // Writing again replaces the whole file.
    SetCtrlVal(panelPARA_B, PARA_B_POWER, 7);
    SendTo(path, VAL_EXISTING_FILE_SELECTED);
    std::string expected = kDistinctFile;
    expected.replace(7 * 17, 7, "    7\r\n");
    EXPECT_EQ(ReadBytes(path), expected);
    // Only the target is left: the write leaves no temporary or backup file behind.
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"MX12para.cfg"});
}

TEST_F(ParaFile, WriteThenReadGivesBackEveryVariableAndShowsIt) {
    SetDistinctVariables();
    SetPanelValues();
    const std::vector<int> written = AllVariables();
    const std::string path = Path("round.cfg");
    SendTo(path);

    // Defaults and panels are reset first, and the ASSERT makes sure they really differ from the
    // written set, so the read has something to restore.
    SetParameterDefaults();
    SetPanelValues();
    ASSERT_NE(AllVariables(), written);
    GetFrom(path);
    EXPECT_EQ(AllVariables(), written);
    EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_TRIGBITS), 0x8000);
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_TOL), 12345);
    EXPECT_EQ(CtrlValue(panelPARA_C, PARA_C_SCANTIME), 65535);
    EXPECT_EQ(Status(), "Receive...");
}

TEST_F(ParaFile, ReaderTakesAnyBlanksAndLineEnds) {
    // Channel B's block differs from A's in every common word; values from
    // 0 to 65535.
    const std::vector<unsigned long> values = {
        0, 0,    2000,  300,   0x8123, 11, 12, 13, 14, 15, 16, 17, 18, 19, 4464, 21,
        1, 4000, 65535, 12345, 16389,  31, 32, 33, 34, 35, 36, 37, 38, 39, 99,   41};
    // The common words are taken from channel B's block, the later one: hysteresis is 31, not
    // channel A's 11, and scantime is 41, not 21.
    const std::vector<int> expected = {0,  4000, 2000, 65535, 300, 12345, 0x8123, 16389, 4464, 99,
                                       31, 32,   33,   34,    35,  36,    37,     38,    39,   41};
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"as written", FileOf(values, "%5lu\r\n")},
        {"blanks after the value, LF only", FileOf(values, "%-5lu\n")},
        {"tabs and blanks on both sides", FileOf(values, " \t%lu\t \r\n")},
        {"no line end after the last value", WithoutLastByte(FileOf(values, "%lu\n"))},
        {"byte-order mark and empty lines", "\xEF\xBB\xBF\r\n" + FileOf(values, "%lu\r\n\r\n")},
    };
    const std::string path = Path("read.cfg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the defaults, so a case that reads nothing cannot pass on the
        // values a previous case left behind.
        SetParameterDefaults();
        WriteBytes(path, c.text);
        GetFrom(path);
        EXPECT_EQ(AllVariables(), expected);
        // Channel A's power of 0 differs from the defaults, and hysteresis 31 checks that the
        // panels show channel B's common words.
        EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), 0);
        EXPECT_EQ(CtrlValue(panelPARA_C, PARA_C_HYSTERESIS), 31);
        EXPECT_EQ(Status(), "Receive...");
    }
}

TEST_F(ParaFile, FileThatIsNotReadWholeChangesNoVariableAndSaysWhy) {
    const std::string good = Lines(32, "    7\r\n");
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
        // Only the "missing" case sets this to false; for it the file is removed and not written
        // again.
        bool exists = true;
    };
    const Case cases[] = {
        {"missing", "", "No such file or directory", false},
        {"empty", "", "only 0 of 32 numbers"},
        {"31 numbers", Lines(31, "    7\r\n"), "only 31 of 32 numbers"},
        {"33 numbers", good + "    7\r\n", "more than 32 numbers"},
        {"a word of letters", Lines(4, "7\r\n") + "power\r\n" + Lines(27, "7\r\n"),
         "line 5 is not a number"},
        {"a number run into letters", "7\r\n12abc\r\n" + Lines(30, "7\r\n"),
         "line 2 is not a number"},
        {"two numbers on a line", "7\r\n7 7\r\n" + Lines(30, "7\r\n"), "line 2 is not a number"},
        {"a negative number", "7\n7\n-7\n" + Lines(29, "7\n"), "line 3 holds a negative number"},
        {"binary junk", std::string("\x00\x01\xFF\x55\x00", 5) + good, "line 1 is not a number"},
        // A record word holds 65535 at most: a bigger value is never cut
        // to fit and sent as something else.
        {"just above a word", Lines(4, "7\r\n") + "65536\r\n" + Lines(27, "7\r\n"),
         "line 5 holds a number above 65535"},
        {"above the 32-bit range", Lines(31, "7\r\n") + "4294967296\r\n",
         "line 32 holds a number above 65535"},
        {"far beyond any range",
         Lines(2, "7\r\n") + std::string(40, '9') + "\r\n" + Lines(29, "7\r\n"),
         "line 3 holds a number above 65535"},
        {"larger than a parameter file can be", good + std::string(5000, ' '),
         "larger than 4096 bytes"},
    };
    SetDistinctVariables();
    SetPanelValues();
    const std::vector<int> before = AllVariables();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("bad.cfg");
        // Removes any file a previous case left, so the "missing" case finds no file.
        std::remove(path.c_str());
        if (c.exists) {
            WriteBytes(path, c.text);
        }
        // An edit on the panel that no command took in: get rewrites it
        // from the unchanged variables.
        SetCtrlVal(panelPARA_A, PARA_A_POWER, 777);
        GetFrom(path);
        EXPECT_EQ(AllVariables(), before);
        // 1 is powerA from SetDistinctVariables, so the 777 typed on the panel was overwritten
        // from the unchanged variable.
        EXPECT_EQ(CtrlValue(panelPARA_A, PARA_A_POWER), 1);
        EXPECT_EQ(Status(), "Parameter file not read: " + path + ": " + c.reason);
    }
}

// A FIFO would block the program for ever, a device is no parameter file:
// neither is read nor replaced by a plain file.
TEST_F(ParaFile, OnlyRegularFilesAreReadOrReplaced) {
    const std::string fifo = Path("pipe.cfg");
    // A FIFO in the test directory; opening it for reading would block until a writer appears, so
    // the checks below show the program never opens it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SetDistinctVariables();
    SetPanelValues();
    const std::vector<int> before = AllVariables();
    // /dev/zero is a character device, whose read would never reach end of file.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        SCOPED_TRACE(path);
        GetFrom(path);
        EXPECT_EQ(AllVariables(), before);
        EXPECT_EQ(Status(), "Parameter file not read: " + path + ": not a regular file");
    }
    SendTo(fifo, VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(Status(), "Parameter file not written: " + fifo + ": not a regular file");
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // The FIFO itself is not listed (see DirEntries), so an empty list means the refused write
    // created no file.
    EXPECT_EQ(DirEntries(), std::vector<std::string>{}); // no temporary file either
}

TEST_F(ParaFile, FailedWriteLeavesTheOldFileAndNoTemporaryFile) {
    const std::string path = Path("MX12para.cfg");
    const std::string old = "old content\r\n";
    WriteBytes(path, old);
    SetDistinctVariables();
    SetPanelValues();

    // Makes the next file replacement fail part-way, reported as "No space left on device"; the
    // old content must stay intact.
    FailNextReplaceFileAfter(100); // the disk fills up part-way
    SendTo(path, VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{"MX12para.cfg"});
    EXPECT_EQ(Status(), "Parameter file not written: " + path + ": No space left on device");

    // Failures the system makes by itself.
    const std::string noDir = Path("missing-dir/MX12para.cfg");
    // The parent directory does not exist, so the system's own error is reported.
    SendTo(noDir);
    EXPECT_EQ(Status(), "Parameter file not written: " + noDir + ": No such file or directory");

    const std::string aDir = Path("a-directory");
    ASSERT_TRUE(QDir(dir_.path()).mkdir("a-directory"));
    // A directory at the target path cannot be replaced; its error text depends on the system,
    // hence only the prefix is checked.
    SendTo(aDir, VAL_EXISTING_FILE_SELECTED);
    // The reason is the system's own text, whatever it says.
    const std::string prefix = "Parameter file not written: " + aDir + ": ";
    // rfind with position 0 finds the prefix only at the start, so this checks that Status()
    // begins with it.
    EXPECT_EQ(Status().rfind(prefix, 0), 0u) << Status();
    EXPECT_GT(Status().size(), prefix.size());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(aDir)).isDir());
    EXPECT_EQ(DirEntries(), (std::vector<std::string>{"a-directory", "MX12para.cfg"}));

    // The next write, without the fault, goes through.
    SendTo(path, VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(ReadBytes(path), kDistinctFile);
}

TEST_F(ParaFile, CancelledDialogsWriteAndReadNothing) {
    // A cancelled save keeps the status set by the press and the default file name, and creates no
    // file.
    SendTo("", VAL_NO_FILE_SELECTED);
    EXPECT_EQ(Status(), "Transmit...");
    EXPECT_STREQ(file_name, "MX12para.cfg");
    EXPECT_TRUE(DirEntries().empty());

    SetDistinctVariables();
    SetPanelValues();
    const std::vector<int> before = AllVariables();
    SetCtrlVal(panelPARA_B, PARA_B_REF, 555);
    // A cancelled load still rewrites the panels from the variables, so the 555 typed into channel
    // B's reference is replaced by refB's 2.
    GetFrom("", VAL_NO_FILE_SELECTED);
    EXPECT_EQ(AllVariables(), before);
    EXPECT_EQ(CtrlValue(panelPARA_B, PARA_B_REF), 2); // rewritten from refB
    EXPECT_EQ(Status(), "Receive...");
}

TEST_F(ParaFile, PathTooLongForFileNameIsRefused) {
    // 300 characters plus ".cfg" and the directory path goes past the 259 characters the message
    // names.
    const std::string longPath = Path((std::string(300, 'p') + ".cfg").c_str());
    SetDistinctVariables();
    SetPanelValues();
    const std::vector<int> before = AllVariables();
    for (int button : {PANEL_BTNSend, PANEL_BTNGet}) {
        SCOPED_TRACE(button);
        // The same queued answer is used for both buttons; neither writes nor reads, and file_name
        // keeps "MX12para.cfg".
        QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, longPath.c_str());
        Click(button);
        EXPECT_EQ(Status(), "Parameter file not used: its path is longer than 259 characters");
        EXPECT_STREQ(file_name, "MX12para.cfg");
        EXPECT_EQ(AllVariables(), before);
        EXPECT_TRUE(DirEntries().empty());
    }
}

TEST_F(ParaFile, DialogsStartInTheProgramDirectoryWithTheParameterFileName) {
    struct Seen {
        QString title, accept, directory, file;
        QStringList filters;
    };
    for (int button : {PANEL_BTNSend, PANEL_BTNGet}) {
        SCOPED_TRACE(button);
        Seen seen;
        // Looks at the dialog once it is up, then cancels it.
        QTimer poll;
        // With no queued answer the real dialog opens and Click blocks inside its modal loop; the
        // timer keeps firing there, records the dialog's settings once one is active, and rejects
        // it so Click returns.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr) {
                return;
            }
            seen = {dialog->windowTitle(), dialog->labelText(QFileDialog::Accept),
                    dialog->directory().absolutePath(),
                    QFileInfo(dialog->selectedFiles().value(0)).fileName(), dialog->nameFilters()};
            dialog->reject();
        });
        poll.start(20);
        Click(button);
        poll.stop();
        EXPECT_EQ(seen.title, "K-VOR-MX12 Parameter File");
        // The save dialog's accept button reads "OK", the load dialog's reads "Load".
        EXPECT_EQ(seen.accept, button == PANEL_BTNSend ? "OK" : "Load");
        EXPECT_EQ(seen.directory, QDir(QString::fromUtf8(proj_dir)).absolutePath());
        EXPECT_EQ(seen.file, "MX12para.cfg");
        EXPECT_TRUE(seen.filters.join(' ').contains("*.cfg"))
            << seen.filters.join(' ').toStdString();
    }
}

TEST_F(ParaFile, AWriteRemovesOnlyTheTemporaryFilesOfKilledWritesAndNoUserFile) {
    const std::string path = Path("MX12para.cfg");
    // The user's own files beside the target, whatever they look like.
    const std::vector<std::string> users = {"MX12para.cfg.202412", "MX12para.cfg.BACKUP",
                                            "MX12para.cfg.Old123", "MX12para.cfg.aB3xQ9",
                                            "MX12para.cfg.backup", ".mx12-notapid-aB3xQ9.tmp",
                                            "other.cfg.aB3xQ9"};
    for (const std::string& name : users) {
        WriteBytes(Path(name.c_str()), "the user's");
    }
    // Left by a write killed half-way: our own name, a process that is gone.
    pid_t gone = fork();
    if (gone == 0) {
        _exit(0);
    }
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    const std::string stale = ".mx12-" + std::to_string(gone) + "-aB3xQ9.tmp";
    WriteBytes(Path(stale.c_str()), "half");
    // One of a write in progress in a process that runs (this one's parent).
    const std::string running = ".mx12-" + std::to_string(getppid()) + "-Zz09aB.tmp";
    WriteBytes(Path(running.c_str()), "being written");

    SetDistinctVariables();
    SetPanelValues();
    SendTo(path);
    EXPECT_EQ(ReadBytes(path), kDistinctFile);
    std::vector<std::string> expected = users;
    expected.push_back("MX12para.cfg");
    expected.push_back(running);
    std::vector<std::string> entries = DirEntries();
    // Directory listing order is not fixed, so both lists are sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, expected);
    for (const std::string& name : users) {
        EXPECT_EQ(ReadBytes(Path(name.c_str())), "the user's") << name;
    }
}

TEST_F(ParaFile, AFileNameAsLongAsTheSystemAllowsIsWritten) {
    // 255 bytes is the longest name most file systems take; the temporary
    // file beside it must not need a longer one.
    const std::string name = std::string(251, 'n') + ".cfg";
    const std::string path = Path(name.c_str());
    // Receives the failure text, shown by the ASSERT if the write fails.
    char reason[FILE_REASON_LEN] = "";
    SetDistinctVariables();
    // WriteParaFile is called directly with the variables from SetDistinctVariables, without going
    // through the panels or the dialog.
    ASSERT_TRUE(WriteParaFile(path.c_str(), reason, sizeof reason)) << reason;
    EXPECT_EQ(ReadBytes(path), kDistinctFile);
    EXPECT_EQ(DirEntries(), std::vector<std::string>{name});
}

TEST_F(ParaFile, TheDialogsStartWhereTheLastParameterFileWasChosen) {
    ASSERT_TRUE(QDir(dir_.path()).mkdir("sub"));
    const std::string path = Path("sub/MX12para.cfg");
    // Saved first, to show that choosing a parameter file leaves the recorder's directory
    // unchanged.
    const std::string recorderDir = FileDir(FileKind::Recorder);
    SendTo(path);
    EXPECT_EQ(FileDir(FileKind::Parameter), Path("sub"));
    EXPECT_EQ(FileDir(FileKind::Recorder), recorderDir) << "each kind has its own";
    // A cancelled load must not move the parameter directory away from "sub".
    QueueFileSelectAnswer(VAL_NO_FILE_SELECTED, "");
    Click(PANEL_BTNGet);
    EXPECT_EQ(FileDir(FileKind::Parameter), Path("sub")) << "a cancel changes nothing";
}
