// The file dialog, and the queue of answers that tests give instead of it.
#include "platform/toolkit_private.h"
#include "platform/utility.h"
#include "platform/toolkit_testing.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <deque>
#include <functional>
#include <memory>

namespace toolkit {
namespace {

std::deque<std::pair<int, std::string>> g_fileAnswers;
std::deque<bool> g_replaceAnswers;

// Asks whether the existing file `path` may be replaced and hands the answer
// to `then`; a queued answer is taken at once. The question does not hold up
// the event processing, so a live run or a recording goes on meanwhile.
void AskReplace(QWidget* parent, const QString& path, std::function<void(bool)> then) {
    if (!g_replaceAnswers.empty()) {
        const bool replace = g_replaceAnswers.front();
        g_replaceAnswers.pop_front();
        then(replace);
        return;
    }
    const QString text = QStringLiteral("%1 already exists.\nDo you want to replace it?")
                             .arg(QFileInfo(path).fileName());
    auto* box = new QMessageBox(QMessageBox::Question,
                                parent != nullptr ? parent->windowTitle() : QString(), text,
                                QMessageBox::Yes | QMessageBox::No, parent);
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [then = std::move(then)](int result) { then(result == QMessageBox::Yes); });
    box->show();
}

// Refuses names whose extension is not the filter's, and existing files the
// operator does not want replaced, keeping the dialog open. A folder's name
// opens that folder, as in any file dialog.
class FileDialog : public QFileDialog {
  public:
    using QFileDialog::QFileDialog;
    QString requiredSuffix;
    bool confirmReplace = false;

  protected:
    void accept() override {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            // The default extension is added to a folder's name too.
            QString folder = files.first();
            const QString added = QLatin1Char('.') + defaultSuffix();
            if (!QFileInfo::exists(folder) && !defaultSuffix().isEmpty() &&
                folder.endsWith(added)) {
                folder.chop(added.size());
            }
            if (QFileInfo(folder).isDir()) {
                setDirectory(folder);
                selectFile(QString());
                return;
            }
        }
        if (!requiredSuffix.isEmpty() && !files.isEmpty() &&
            QFileInfo(files.first()).suffix().compare(requiredSuffix, Qt::CaseInsensitive) != 0) {
            return;
        }
        if (confirmReplace && !files.isEmpty() && QFileInfo(files.first()).isFile()) {
            AskReplace(this, files.first(), [this](bool replace) {
                if (replace) {
                    QFileDialog::accept();
                }
            });
            return;
        }
        QFileDialog::accept();
    }
};

// "*.cfg" -> "cfg"; a filter that takes any extension ("*.*", "*") gives "".
QString FilterSuffix(const QString& filter) {
    const QString first = filter.split(QLatin1Char(';'), Qt::SkipEmptyParts).value(0).trimmed();
    if (!first.startsWith(QLatin1String("*."))) {
        return {};
    }
    const QString suffix = first.mid(2);
    return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString()
                                                                                  : suffix;
}

// The dialog for `options`, made but not shown.
std::unique_ptr<FileDialog> MakeDialog(const FileSelectOptions& options) {
    const QString filter = FromText(options.filter);
    // Qt separates the patterns of one filter by blanks.
    auto dialog =
        std::make_unique<FileDialog>(nullptr, FromText(options.title), FromText(options.directory),
                                     QString(filter).replace(QLatin1Char(';'), ' '));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::ReadOnly, !options.allowMakeDirectory);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(options.button == FileButton::Load ? QFileDialog::AcceptOpen
                                                             : QFileDialog::AcceptSave);
    const char* label = options.button == FileButton::Load   ? "Load"
                        : options.button == FileButton::Save ? "Save"
                                                             : "OK";
    dialog->setLabelText(QFileDialog::Accept, QString::fromLatin1(label));
    dialog->selectFile(FromText(options.defaultName));
    dialog->confirmReplace = options.confirmReplace;
    if (options.restrictExtension) {
        dialog->requiredSuffix = FilterSuffix(filter);
        dialog->setDefaultSuffix(dialog->requiredSuffix);
    }
    if (options.restrictDirectory) {
        FileDialog* d = dialog.get();
        const QString start = d->directory().absolutePath();
        QObject::connect(d, &QFileDialog::directoryEntered, d, [d, start](const QString& dir) {
            if (QDir(dir) != QDir(start)) {
                d->setDirectory(start);
            }
        });
    }
    if (!options.allowCancel) {
        if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
            if (QPushButton* cancel = box->button(QDialogButtonBox::Cancel)) {
                cancel->hide(); // Escape still cancels: the result is then 0
            }
        }
    }
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

// The FileSelectResult of a dialog that ended with `code`, and the path chosen.
int DialogResult(const FileDialog& dialog, int code, QString& chosen) {
    if (code != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return VAL_NO_FILE_SELECTED;
    }
    chosen = QDir::toNativeSeparators(dialog.selectedFiles().first());
    return QFileInfo::exists(chosen) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

// Shows the dialog; gives its FileSelectResult and the path chosen.
int RunDialog(const FileSelectOptions& options, QString& chosen) {
    const std::unique_ptr<FileDialog> dialog = MakeDialog(options);
    const int code = dialog->exec();
    return DialogResult(*dialog, code, chosen);
}

// The next queued answer that is not refused at the replace question, or
// VAL_NO_FILE_SELECTED when every one left is.
int TakeQueuedAnswer(const FileSelectOptions& options, QString& chosen);

// Whether a queued existing file is refused at the replace question. The
// dialog then stays open, so the next queued answer is the next choice.
bool QueuedReplaceRefused(const FileSelectOptions& options, int result) {
    if (result != VAL_EXISTING_FILE_SELECTED || !options.confirmReplace) {
        return false;
    }
    const bool replace = !g_replaceAnswers.empty() && g_replaceAnswers.front();
    if (!g_replaceAnswers.empty()) {
        g_replaceAnswers.pop_front();
    }
    return !replace;
}

int TakeQueuedAnswer(const FileSelectOptions& options, QString& chosen) {
    int result = VAL_NO_FILE_SELECTED;
    bool refused = false;
    do {
        result = g_fileAnswers.front().first;
        chosen = QString::fromStdString(g_fileAnswers.front().second);
        g_fileAnswers.pop_front();
        refused = QueuedReplaceRefused(options, result);
    } while (refused && !g_fileAnswers.empty());
    return refused ? VAL_NO_FILE_SELECTED : result;
}

} // namespace

void ForgetFileAnswers() {
    g_fileAnswers.clear();
    g_replaceAnswers.clear();
}

} // namespace toolkit

using namespace toolkit;

int FileSelectPopup(const FileSelectOptions& options, char* path, std::size_t size) {
    if (path == nullptr || size == 0) {
        return TK_ERR_GENERAL;
    }
    int result = VAL_NO_FILE_SELECTED;
    QString chosen;
    if (!g_fileAnswers.empty()) {
        result = TakeQueuedAnswer(options, chosen);
    } else if (QApplication::instance() == nullptr) {
        return TK_ERR_NOT_STARTED;
    } else {
        result = RunDialog(options, chosen);
    }
    if (result <= 0) {
        return result;
    }
    // The caller's path stays as it was unless the whole choice fits.
    const QByteArray bytes = chosen.toUtf8();
    if (static_cast<std::size_t>(bytes.size()) >= size) {
        return TK_ERR_GENERAL;
    }
    CopyBounded(path, size, std::string_view(bytes.constData(), bytes.size()));
    return result;
}

void FileSelectPopupLater(const FileSelectOptions& options,
                          std::function<void(int result, const QString& path)> done) {
    QString chosen;
    if (!g_fileAnswers.empty()) {
        const int result = TakeQueuedAnswer(options, chosen);
        done(result, chosen);
        return;
    }
    if (QApplication::instance() == nullptr) {
        done(TK_ERR_NOT_STARTED, chosen);
        return;
    }
    FileDialog* dialog = MakeDialog(options).release();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog,
                     [dialog, done = std::move(done)](int code) {
                         QString path;
                         const int result = DialogResult(*dialog, code, path);
                         done(result, path);
                     });
    dialog->show();
}

void QueueFileSelectAnswer(int result, const char* path) {
    g_fileAnswers.emplace_back(result, path != nullptr ? path : "");
}

void QueueReplaceAnswer(bool replace) {
    g_replaceAnswers.push_back(replace);
}
