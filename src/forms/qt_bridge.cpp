/*
 * Translates between the library's types and Qt's, and forwards widget events to controls. Bitmaps
 * cross over either as a wrapper around their own memory, for painting, or as a separate copy
 * whose pixels can be made transparent. TControlWidget passes painting and layout events to its
 * own control, while wheel and key input goes to the form found up the Parent chain. Paint, wheel
 * and key handlers run through RunHandler, so that an exception ends in the application's error
 * handling and doesn't travel through Qt's event loop.
 */
#include "forms/qt_bridge.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include "base/exceptions.h"
#include "forms/forms.h"
#include "graphics/bitmap.h"
#include "graphics/canvas.h"
#include "graphics/icon.h"

namespace glim {

QString WindowTitle(const std::string& title) {
    QString text = ToQString(title);
    // Qt reads "[*]" in a window title as the place of its modified marker; doubled, it shows as
    // written.
    text.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    return text;
}

QColor ToQColor(TColor color) {
    // ColorToRGB comes first because a TColor may name a system colour instead of holding red,
    // green and blue.
    const TColor rgb = ColorToRGB(color);
    return QColor(GetRValue(rgb), GetGValue(rgb), GetBValue(rgb));
}

void RunHandler(TObject* sender, const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        Application->HandleException(sender);
    }
}

namespace {

QImage::Format QtFormatOf(TBitmap& bitmap) {
    // Both formats store blue first in memory, which Format_RGB32 matches on a little-endian
    // machine. Bitmaps of other formats must be converted before they come here.
    switch (bitmap.PixelFormat()) {
        case pf24bit:
            return QImage::Format_BGR888;
        case pf32bit:
            return QImage::Format_RGB32;
        default:
            throw EInvalidGraphic(SInvalidPixelFormat);
    }
}

}  // namespace

// The image shares the bitmap's memory, so it is valid only while the bitmap lives and keeps its
// pixels. Its row 0 is the bottom row of the picture; DrawBitmap turns it over.
QImage WrapBitmapRows(TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w <= 0 || h <= 0) return QImage();
    const QImage::Format format = QtFormatOf(bitmap);
    // The lowest row in memory is the bottom one; the rows run upwards from there.
    const uint8_t* base = bitmap.ScanLine(h - 1);
    // The distance between two neighbouring rows gives the stride. A single row has no neighbour,
    // so its length is rounded up to a multiple of 4: 5 pixels of 3 bytes are 15, which gives 16.
    const qsizetype stride = h > 1 ? bitmap.ScanLine(h - 2) - base : ((w * (format == QImage::Format_RGB32 ? 4 : 3) + 3) & ~3);
    return QImage(base, w, h, stride, format);
}

void DrawBitmap(QPainter& painter, int x, int y, TBitmap& bitmap) {
    const QImage rows = WrapBitmapRows(bitmap);
    if (rows.isNull()) return;
    painter.save();
    painter.translate(x, y + rows.height());
    painter.scale(1, -1);
    painter.drawImage(0, 0, rows);
    painter.restore();
}

QImage CopyBitmapToImage(TBitmap& bitmap) {
    const int w = bitmap.Width();
    const int h = bitmap.Height();
    if (w <= 0 || h <= 0) return QImage();
    const int bytes = QtFormatOf(bitmap) == QImage::Format_RGB32 ? 4 : 3;
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = bitmap.ScanLine(y);
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(y));
        // qRgb sets alpha to 0xFF, so the source's fourth byte is ignored and the copy starts
        // opaque; GlyphIcon and IconImage then clear single pixels.
        for (int x = 0; x < w; ++x, src += bytes) dst[x] = qRgb(src[2], src[1], src[0]);
    }
    return image;
}

QImage IconImage(TIcon& icon) {
    ICONINFO info;
    // GetIconInfo makes two new bitmaps that its caller has to free, hence the two owners below.
    if (icon.Empty() || !GetIconInfo(icon.Handle(), &info)) return QImage();
    TBitmap color, mask;  // each takes its new handle
    color.SetHandle(info.hbmColor);
    mask.SetHandle(info.hbmMask);
    // The copy below raises for other formats. Transparency comes from the mask alone, so a pixel
    // is either opaque or fully clear.
    if (color.PixelFormat() != pf32bit) color.SetPixelFormat(pf24bit);
    QImage image = CopyBitmapToImage(color);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The mask is set (white) where the icon is transparent.
        for (int x = 0; x < image.width(); ++x)
            if (mask.Canvas()->Pixels(x, y) != clBlack) row[x] = qRgba(0, 0, 0, 0);
    }
    return image;
}

uint16_t VirtualKeyOf(int qtKey) {
    // Letters, digits and function keys run consecutively in both sets, so an offset is enough:
    // Key_C is Key_A + 2 and gives 'C'. Zero at the end means that the key has no counterpart
    // here.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return static_cast<uint16_t>('A' + (qtKey - Qt::Key_A));
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return static_cast<uint16_t>('0' + (qtKey - Qt::Key_0));
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (qtKey - Qt::Key_F1));
    switch (qtKey) {
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Tab: return VK_TAB;
        case Qt::Key_Return:
        case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Shift: return VK_SHIFT;
        case Qt::Key_Control: return VK_CONTROL;
        case Qt::Key_Alt: return VK_MENU;
        case Qt::Key_Pause: return VK_PAUSE;
        case Qt::Key_CapsLock: return VK_CAPITAL;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Space: return VK_SPACE;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_End: return VK_END;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Insert: return VK_INSERT;
        case Qt::Key_Delete: return VK_DELETE;
        default: return 0;
    }
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier) s |= ssShift;
    if (modifiers & Qt::AltModifier) s |= ssAlt;
    if (modifiers & Qt::ControlModifier) s |= ssCtrl;
    if (buttons & Qt::LeftButton) s |= ssLeft;
    if (buttons & Qt::RightButton) s |= ssRight;
    if (buttons & Qt::MiddleButton) s |= ssMiddle;
    return s;
}

TControlWidget::TControlWidget(TControl* control, QWidget* parent) : QWidget(parent), control_(control) {}

TForm* TControlWidget::Form() const {
    // Input over a control goes to the form it lies on.
    for (TControl* c = control_; c; c = c->Parent())
        if (auto* form = dynamic_cast<TForm*>(c)) return form;
    return nullptr;
}

void TControlWidget::paintEvent(QPaintEvent*) {
    if (!control_) return;
    QPainter painter(this);
    TControl* control = control_;
    RunHandler(control, [&] { control->WidgetPaint(painter); });
}

void TControlWidget::resizeEvent(QResizeEvent*) {
    if (control_) control_->WidgetResized();
}

void TControlWidget::moveEvent(QMoveEvent*) {
    if (control_) control_->WidgetMoved();
}

void TControlWidget::contextMenuEvent(QContextMenuEvent* event) {
    if (!control_ || !control_->PopupMenu()) {
        // An ignored event goes on to the parent widget, so a control without a menu leaves the
        // click to its container.
        event->ignore();
        return;
    }
    control_->WidgetContextMenu(event->globalPos().x(), event->globalPos().y());
}

void TControlWidget::wheelEvent(QWheelEvent* event) {
    TForm* form = Form();
    if (!form) {
        event->ignore();
        return;
    }
    event->accept();
    // Qt counts eighths of a degree, and a usual notch of 15 degrees gives 120, the unit
    // MouseWheel expects. Purely sideways movement has y = 0 and ends here, already accepted.
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    const TShiftState shift = ShiftStateOf(event->modifiers(), event->buttons());
    const QPoint pos = event->globalPosition().toPoint();
    RunHandler(form, [&] { form->MouseWheel(delta, shift, Point(pos.x(), pos.y())); });
}

void TControlWidget::keyPressEvent(QKeyEvent* event) {
    TForm* form = Form();
    if (!form) {
        event->ignore();
        return;
    }
    uint16_t key = VirtualKeyOf(event->key());
    if (key == 0) {
        // The base class ignores the key, which lets Qt offer it to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    const TShiftState shift = ShiftStateOf(event->modifiers(), Qt::NoButton);
    // The handler may change key, but the new value isn't read afterwards.
    RunHandler(form, [&] { form->KeyDown(key, shift); });
}

void TControlWidget::showEvent(QShowEvent*) {
    if (auto* form = dynamic_cast<TForm*>(control_)) form->WidgetShown();
}

void TControlWidget::closeEvent(QCloseEvent* event) {
    auto* form = dynamic_cast<TForm*>(control_);
    if (form && !form->WindowCloseRequest()) {
        // Ignoring the event keeps the window open when OnClose has refused.
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace glim
