// Where the files a user writes are proposed: in the program's directory
// when the user may write there, else in the documents directory (or home).
#include "support/program_fixture.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <string>

#include "KVORMX12TRGVV11x.h"
#include "platform/utility.h"
#include "window/file_dirs.h"
#include "platform/toolkit_testing.h"
#include "window/window_state.h"

using namespace mx12;

class UserFiles : public ProgramTest {
  protected:
    // HOME and XDG_CONFIG_HOME point into the temporary directory before start-up. The home and
    // Documents lookups then see only this test's directories.
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        setenv("HOME", home_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toLocal8Bit().constData(), 1);
        StartProgram();
        // A program directory nobody can write into, even root: it is no
        // directory at all.
        const std::string notADir = home_.path().toStdString() + "/program";
        std::ofstream(notADir) << "a file";
        // Set after StartProgram, so proj_dir now names a plain file that cannot hold the proposed
        // files.
        CopyBounded(proj_dir, notADir.c_str());
    }
    std::string Home(const char* sub = "") const {
        return (home_.path() + QString::fromUtf8(sub)).toStdString();
    }
    QTemporaryDir home_;
};

TEST_F(UserFiles, AnUnwritableProgramDirectoryGivesTheDocumentsDirectoryOrHome) {
    const struct {
        bool documents;
        std::string dir;
    } cases[] = {{false, Home()}, {true, Home("/Documents")}};
    // The order matters: the Documents directory made in the second case persists. Home is
    // therefore only seen while it does not exist yet. InitVars recomputes the proposals for each
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        if (c.documents) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(c.dir)));
        }
        InitVars();
        EXPECT_EQ(recfile_name, c.dir + "/KVorRecord.dat");
        EXPECT_EQ(CtrlText(panelPopUp, POPUP_STRRecFile), c.dir + "/KVorRecord.dat");
        EXPECT_EQ(FileDir(FileKind::Parameter), c.dir);
        EXPECT_EQ(FileDir(FileKind::Recorder), c.dir);
    }
}

TEST_F(UserFiles, TheRecorderDialogStartsWhereTheLastRecorderFileWasChosen) {
    InitVars();
    const std::string chosen = Home("/elsewhere/run1.dat");
    // This supplies the file dialog's answer as a new file at the given path. The recorder's
    // directory then follows that file's directory, while the parameter directory stays at home
    // because no Documents directory exists here.
    QueueFileSelectAnswer(VAL_NEW_FILE_SELECTED, chosen.c_str());
    CallCtrlCallback(panelPopUp, POPUP_RecordFileNameBtn, EVENT_COMMIT);
    EXPECT_EQ(recfile_name, chosen);
    EXPECT_EQ(FileDir(FileKind::Recorder), Home("/elsewhere"));
    EXPECT_EQ(FileDir(FileKind::Parameter), Home());
}
