// Inside the forms layer only: the Qt widget behind every control, text and picture
// conversions, and the guard that turns a failure leaving an event handler into the error box.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "forms/controls.h"
#include "graphics/color.h"

namespace glim {

class TBitmap;
class TControl;
class TIcon;
class TForm;

inline QString ToQString(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline std::string FromQString(const QString& s) { return s.toUtf8().toStdString(); }

// A window title that Qt shows as it is: Qt takes "[*]" for the place of its modified mark and
// drops it, unless it is doubled.
QString WindowTitle(const std::string& title);

// A plain colour (system colours resolved) as Qt's colour.
QColor ToQColor(TColor color);

// Runs an event handler; a failure that leaves it goes to the application's error box.
void RunHandler(TObject* sender, const std::function<void()>& handler);

// A 24- or 32-bit bitmap's rows as an image, without a copy. Qt takes the unused byte of a
// 32-bit pixel for alpha, so a 32-bit bitmap shown this way has it 0xFF (see RenderGraphic). The bitmap keeps its rows bottom-up
// in memory, so the image holds the picture upside down: DrawBitmap turns it upright.
QImage WrapBitmapRows(TBitmap& bitmap);
// Draws a 24- or 32-bit bitmap with its top left corner at (x, y).
void DrawBitmap(QPainter& painter, int x, int y, TBitmap& bitmap);
// A top-down copy of a 24- or 32-bit bitmap (for icons and previews that Qt keeps).
QImage CopyBitmapToImage(TBitmap& bitmap);
// The shown entry of an icon, clear where its mask is set; a null image for an empty icon.
QImage IconImage(TIcon& icon);

// The widget behind every control: it hands paints, sizes and input to its control. The form's
// widget adds the window events.
class TControlWidget : public QWidget {
public:
    TControlWidget(TControl* control, QWidget* parent);
    void Detach() { control_ = nullptr; }
    TControl* Control() const { return control_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    TForm* Form() const;
    TControl* control_;
};

// Qt's key as a virtual-key code (0 for keys without one).
uint16_t VirtualKeyOf(int qtKey);
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);

}  // namespace glim
