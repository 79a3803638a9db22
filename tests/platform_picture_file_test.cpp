// Bitmap files shown in picture controls, as the logo at start-up is: only a
// regular file holding a picture no larger than a screen is shown; anything
// else is refused at once, never waited on or read without end.
#include "platform/layout.h"
#include "platform/toolkit.h"
#include "platform/toolkit_qt.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

constexpr char kLayout[] = R"({"format": "KVORMX12-layout-1", "panels": [
 {"name": "P", "resource": 1, "title": "T", "width": 200, "height": 100, "controls": [
  {"name": "PIC", "kind": "picture", "left": 0, "top": 0, "width": 100, "height": 50}]}]})";

bool SaveBitmap(const QString& path, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkBlue);
    return image.save(path, "BMP");
}

TEST(PictureFile, OnlyARegularFileWithAPictureNoLargerThanAScreenIsShown) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString layoutPath = dir.filePath("layout.uir");
    QFile layoutFile(layoutPath);
    ASSERT_TRUE(layoutFile.open(QIODevice::WriteOnly));
    layoutFile.write(kLayout);
    layoutFile.close();
    const int panel = LoadPanel(0, layoutPath.toUtf8().constData(), 1);
    ASSERT_GT(panel, 0) << LastToolkitError();
    auto* label = static_cast<QLabel*>(ControlWidget(panel, 1));

    struct Case {
        const char* what;
        std::function<bool(const QString& path)> make;
        bool shown;
    };
    const Case cases[] = {
        {"a small bitmap", [](const QString& p) { return SaveBitmap(p, 12, 8); }, true},
        {"a bitmap as wide as the largest screen",
         [](const QString& p) { return SaveBitmap(p, layout::kMaxExtent, 2); }, true},
        {"a bitmap wider than any screen",
         [](const QString& p) { return SaveBitmap(p, layout::kMaxExtent + 1, 2); }, false},
        {"a FIFO", [](const QString& p) { return ::mkfifo(QFile::encodeName(p), 0600) == 0; },
         false},
        {"a directory", [](const QString& p) { return ::mkdir(QFile::encodeName(p), 0700) == 0; },
         false},
        {"a device",
         [](const QString& p) { return ::symlink("/dev/zero", QFile::encodeName(p)) == 0; }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("logo%1.bmp").arg(++n));
        ASSERT_TRUE(c.make(path)) << c.what;
        label->clear();
        // Waiting on a FIFO, or reading a device without end, ends the test
        // here instead of at the suite's time-out.
        ::alarm(10);
        const int result = DisplayImageFile(panel, 1, path.toUtf8().constData());
        ::alarm(0);
        EXPECT_EQ(result == 0, c.shown) << c.what << ": " << result;
        EXPECT_EQ(!label->pixmap().isNull(), c.shown) << c.what;
    }
    DiscardPanel(panel);
}

} // namespace
