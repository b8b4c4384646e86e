#include "forms/desktop_clipboard.h"

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>
#include <cstring>
#include <memory>
#include <string>

#include "base/exceptions.h"
#include "base/streams.h"
#include "graphics/bitmap.h"
#include "graphics/clipboard.h"
#include "graphics/global_memory.h"
#include "graphics/picture.h"

namespace glim {

namespace {

// Named clipboard formats and the MIME types other programs know them by.
struct NamedFormat {
    const char* name;
    const char* mime;
};
constexpr NamedFormat NamedFormats[] = {{"GIF Image", "image/gif"}};

// Picture files a bitmap is offered as, and read back from, best first.
constexpr const char* BitmapOutTypes[] = {"png", "bmp"};
constexpr const char* BitmapInTypes[] = {"png", "bmp", "gif", "jpeg"};

struct Connection {
    QMetaObject::Connection changed;
    const QMimeData* published = nullptr;  // what the desktop holds from this program, while it does
    bool desktopNewer = false;  // another program copied since the content was last brought in
    bool busy = false;          // the connection itself is moving content
};
Connection* TheConnection = nullptr;

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

QByteArray BlockBytes(HGLOBAL block) {
    const void* p = GlobalLock(block);
    if (p == nullptr) return {};
    QByteArray bytes(static_cast<const char*>(p), static_cast<qsizetype>(GlobalSize(block)));
    GlobalUnlock(block);
    return bytes;
}

HGLOBAL NewBlock(const QByteArray& bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<size_t>(bytes.size()));
    if (block == 0) return 0;
    if (!bytes.isEmpty()) std::memcpy(GlobalLock(block), bytes.constData(), static_cast<size_t>(bytes.size()));
    GlobalUnlock(block);
    return block;
}

// The bitmap as a file of the picture format registered for the extension; empty when there
// is none or it cannot take the bitmap.
QByteArray PictureFileOf(TBitmap& bitmap, const char* extension) {
    TGraphicClass cls;
    if (!TPicture::FindFileFormat(extension, cls)) return {};
    try {
        std::unique_ptr<TGraphic> graphic = cls.Create();
        graphic->Assign(&bitmap);
        TMemoryStream stream;
        graphic->SaveToStream(stream);
        return QByteArray(reinterpret_cast<const char*>(stream.Memory()), static_cast<qsizetype>(stream.Size()));
    } catch (const Exception&) {
        return {};
    }
}

// A new bitmap handle read from a picture file by the format registered for the extension;
// 0 when none reads it.
HBITMAP BitmapOfPictureFile(const QByteArray& file, const char* extension) {
    TGraphicClass cls;
    if (file.isEmpty() || !TPicture::FindFileFormat(extension, cls)) return 0;
    try {
        std::unique_ptr<TGraphic> graphic = cls.Create();
        TMemoryStream stream;
        stream.Write(file.constData(), file.size());
        stream.SetPosition(0);
        graphic->LoadFromStream(stream);
        TBitmap bitmap;
        bitmap.Assign(graphic.get());
        if (bitmap.Empty()) return 0;
        return bitmap.ReleaseHandle();
    } catch (const Exception&) {
        return 0;
    }
}

// The process's content, as other programs are offered it.
void Publish() {
    if (TheConnection == nullptr || TheConnection->busy) return;
    if (!OnGuiThread()) {
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [] { Publish(); }, Qt::QueuedConnection);
        return;
    }
    TheConnection->busy = true;
    auto mime = std::make_unique<QMimeData>();
    if (OpenClipboard(0)) {
        for (unsigned format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
            const THandle data = GetClipboardData(format);
            std::string name;
            if (format == CF_BITMAP) {
                TBitmap bitmap;
                try {
                    bitmap.LoadFromClipboardFormat(CF_BITMAP, data, 0);
                } catch (const Exception&) {
                    continue;
                }
                for (const char* type : BitmapOutTypes) {
                    const QByteArray file = PictureFileOf(bitmap, type);
                    if (!file.isEmpty()) mime->setData(QString("image/") + type, file);
                }
            } else if (GetClipboardFormatName(format, name)) {
                for (const NamedFormat& named : NamedFormats)
                    if (name == named.name) mime->setData(named.mime, BlockBytes(data));
            }
        }
        CloseClipboard();
    }
    TheConnection->published = mime.get();
    QGuiApplication::clipboard()->setMimeData(mime.release());
    TheConnection->desktopNewer = false;
    TheConnection->busy = false;
}

// The desktop's content, when another program copied since, replaces the process's.
void BringIn() {
    if (TheConnection == nullptr || TheConnection->busy || !TheConnection->desktopNewer || !OnGuiThread()) return;
    TheConnection->busy = true;
    TheConnection->desktopNewer = false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime != nullptr && OpenClipboard(0)) {
        EmptyClipboard();
        for (const NamedFormat& named : NamedFormats) {
            if (!mime->hasFormat(named.mime)) continue;
            const HGLOBAL block = NewBlock(mime->data(named.mime));
            if (block != 0 && SetClipboardData(RegisterClipboardFormat(named.name), block) == 0) GlobalFree(block);
        }
        for (const char* type : BitmapInTypes) {
            const QString mimeType = QString("image/") + type;
            if (!mime->hasFormat(mimeType)) continue;
            const HBITMAP bitmap = BitmapOfPictureFile(mime->data(mimeType), type);
            if (bitmap == 0) continue;
            if (SetClipboardData(CF_BITMAP, bitmap) == 0) DeleteObject(bitmap);
            break;
        }
        CloseClipboard();
    }
    TheConnection->busy = false;
}

}  // namespace

void ConnectDesktopClipboard() {
    if (TheConnection != nullptr || !OnGuiThread()) return;
    TheConnection = new Connection;
    TheConnection->desktopNewer = true;  // whatever was copied before the program started
    TheConnection->changed = QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [] {
        if (TheConnection == nullptr || TheConnection->busy) return;
        // The desktop may tell of this program's own content late.
        if (QGuiApplication::clipboard()->mimeData() == TheConnection->published) return;
        TheConnection->published = nullptr;
        TheConnection->desktopNewer = true;
    });
    SetClipboardChangeHandler(Publish);
    SetClipboardRefreshHandler(BringIn);
}

void DisconnectDesktopClipboard() {
    if (TheConnection == nullptr) return;
    SetClipboardChangeHandler(nullptr);
    SetClipboardRefreshHandler(nullptr);
    QObject::disconnect(TheConnection->changed);
    delete TheConnection;
    TheConnection = nullptr;
}

}  // namespace glim
