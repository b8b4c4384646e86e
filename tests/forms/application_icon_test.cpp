// The application's icon becomes the window system's icon of every window, clear where the
// icon's mask is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "base/streams.h"
#include "forms/forms.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/icon.h"

namespace glim {
namespace {

// The window system's application icon at Size, as 32-bit pixels with alpha.
QImage WindowIcon(int size) {
    return QApplication::windowIcon().pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

class ApplicationIcon : public ::testing::Test {
protected:
    void Load(const char* file) {
        TFileStream stream(file, fmOpenRead);
        Application->Icon()->LoadFromStream(stream);
    }
    void TearDown() override {
        Application->Icon()->Assign(nullptr);
        Application->DestroyForms();
    }
};

TEST_F(ApplicationIcon, AMaskedIconIsClearWhereItsMaskIsSet) {
    Load(GLIMMORA_MASKED_ICON);  // 2 x 2: red, white under the mask / white under the mask, red
    const QImage icon = WindowIcon(2);
    ASSERT_EQ(icon.size(), QSize(2, 2));
    EXPECT_EQ(icon.pixel(0, 0), qRgba(0xFF, 0, 0, 0xFF));
    EXPECT_EQ(qAlpha(icon.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(0, 1)), 0);
    EXPECT_EQ(icon.pixel(1, 1), qRgba(0xFF, 0, 0, 0xFF));
}

TEST_F(ApplicationIcon, TheProgramsIconShowsInEveryWindow) {
    Load(GLIMMORA_APPLICATION_ICON);  // 32 x 32 with rounded corners
    const QImage icon = WindowIcon(32);
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(31, 31)), 0);
    // Inside, the colours the icon draws itself.
    TBitmap drawn;
    drawn.SetPixelFormat(pf24bit);
    drawn.SetSize(32, 32);
    drawn.Canvas()->Draw(0, 0, Application->Icon());
    for (const QPoint p : {QPoint(16, 16), QPoint(8, 24), QPoint(24, 8)}) {
        const TColor c = drawn.Canvas()->Pixels(p.x(), p.y());
        EXPECT_EQ(icon.pixel(p), qRgba(GetRValue(c), GetGValue(c), GetBValue(c), 0xFF)) << p.x() << "," << p.y();
    }

    TForm* form = nullptr;
    Application->CreateForm(form);
    EXPECT_EQ(form->Widget()->windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());

    // An empty icon leaves the window system's own.
    Application->Icon()->Assign(nullptr);
    EXPECT_TRUE(QApplication::windowIcon().isNull());
}

}  // namespace
}  // namespace glim
