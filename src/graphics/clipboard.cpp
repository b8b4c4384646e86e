/*
 * Keeps a clipboard inside the process: one store holds the registered format names, the entries
 * and two handlers, with a mutex around each access. Data is put, fetched, enumerated and emptied
 * only between OpenClipboard and CloseClipboard, while format names and availability can be asked
 * for at any time. A handle put successfully belongs to the store until it is replaced or emptied,
 * and readers get that same handle, not a copy. Handlers are called and old handles released after
 * the mutex is let go, since it is not recursive and a handler may call back in.
 */
#include "graphics/clipboard.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace glim {

namespace {

struct Entry {
    unsigned format;
    THandle data;
};

struct Store {
    std::mutex lock;
    std::vector<std::string> names;  // registered format FirstRegisteredClipboardFormat + i
    bool open = false;
    // Set by emptying or putting data while open; CloseClipboard uses it to decide whether to call
    // onChange.
    bool changed = false;
    std::vector<Entry> entries;  // in the order they were put
    std::function<void()> onChange;
    std::function<void()> onRefresh;
};

Store& TheStore() {
    static Store* store = new Store;  // outlives every static that may still use the clipboard
    return *store;
}

std::string Folded(const std::string& s) {
    std::string folded = s;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return folded;
}

void Release(const Entry& entry) {
    // Bitmaps and palettes are GDI objects; data in other formats is freed as global memory, so
    // callers must put handles of the matching kind.
    if (entry.format == CF_BITMAP || entry.format == CF_PALETTE) DeleteObject(entry.data);
    else GlobalFree(entry.data);
}

}  // namespace

unsigned RegisterClipboardFormat(const std::string& name) {
    if (name.empty()) return 0;
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    const std::string folded = Folded(name);
    // Names match without regard to case, and a repeated name gets its first number back. The
    // spelling registered first is the one GetClipboardFormatName returns.
    for (size_t i = 0; i < store.names.size(); ++i)
        if (Folded(store.names[i]) == folded) return FirstRegisteredClipboardFormat + static_cast<unsigned>(i);
    // The sum is the number the new name would get; 0 reports that the range is used up.
    if (FirstRegisteredClipboardFormat + store.names.size() > LastRegisteredClipboardFormat) return 0;
    store.names.push_back(name);
    return FirstRegisteredClipboardFormat + static_cast<unsigned>(store.names.size() - 1);
}

bool GetClipboardFormatName(unsigned format, std::string& name) {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    if (format < FirstRegisteredClipboardFormat || format - FirstRegisteredClipboardFormat >= store.names.size())
        return false;
    name = store.names[format - FirstRegisteredClipboardFormat];
    return true;
}

namespace {

// Works on a copy of the handler, so it can be replaced meanwhile. OpenClipboard and
// IsClipboardFormatAvailable both come through here, so a handler that calls them is entered
// again.
void Refresh() {
    std::function<void()> handler;
    {
        Store& store = TheStore();
        std::lock_guard guard(store.lock);
        handler = store.onRefresh;
    }
    if (handler) handler();
}

}  // namespace

bool OpenClipboard(HWND /*owner*/) {
    Refresh();
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    // There is one open state for the whole process, not one per owner or thread, so a second open
    // fails until the first is closed.
    if (store.open) return false;
    store.open = true;
    store.changed = false;
    return true;
}

bool CloseClipboard() {
    std::function<void()> handler;
    {
        Store& store = TheStore();
        std::lock_guard guard(store.lock);
        if (!store.open) return false;
        store.open = false;
        // The handler is picked up under the lock but called after open is cleared, so it can open
        // the clipboard itself. An open and close without changes calls nothing.
        if (store.changed) handler = store.onChange;
        store.changed = false;
    }
    if (handler) handler();
    return true;
}

bool EmptyClipboard() {
    std::vector<Entry> released;
    {
        Store& store = TheStore();
        std::lock_guard guard(store.lock);
        if (!store.open) return false;
        // Swapping empties the store at once, and the handles are then released outside the lock.
        released.swap(store.entries);
        store.changed = true;
    }
    for (const Entry& entry : released) Release(entry);
    return true;
}

THandle SetClipboardData(unsigned format, THandle data) {
    std::vector<Entry> released;
    {
        Store& store = TheStore();
        std::lock_guard guard(store.lock);
        // On a return of 0 nothing was stored, so the handle still belongs to the caller.
        if (!store.open || format == 0 || data == 0) return 0;
        auto it = std::find_if(store.entries.begin(), store.entries.end(),
                               [format](const Entry& e) { return e.format == format; });
        if (it != store.entries.end()) {
            // A format has at most one entry, and a replacement keeps its place in the order.
            // Putting the same handle again must not release it, as the store would then hold a
            // dead one.
            if (it->data != data) released.push_back(*it);
            it->data = data;
        } else {
            store.entries.push_back(Entry{format, data});
        }
        store.changed = true;
    }
    for (const Entry& entry : released) Release(entry);
    return data;
}

THandle GetClipboardData(unsigned format) {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    if (!store.open) return 0;
    for (const Entry& entry : store.entries)
        if (entry.format == format) return entry.data;
    return 0;
}

bool IsClipboardFormatAvailable(unsigned format) {
    Refresh();
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    return std::any_of(store.entries.begin(), store.entries.end(),
                       [format](const Entry& e) { return e.format == format; });
}

unsigned EnumClipboardFormats(unsigned format) {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    if (!store.open) return 0;
    // Format 0 starts the walk, and each result is passed back to get the next. With formats 8 and
    // 2 stored, 0 gives 8, 8 gives 2, and 2 gives 0. A format that is not stored also ends the
    // walk with 0.
    size_t i = 0;
    if (format != 0) {
        while (i < store.entries.size() && store.entries[i].format != format) ++i;
        ++i;
    }
    return i < store.entries.size() ? store.entries[i].format : 0;
}

// Replaces the earlier handler; an empty function turns the notice off.
void SetClipboardChangeHandler(std::function<void()> handler) {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    store.onChange = std::move(handler);
}

void SetClipboardRefreshHandler(std::function<void()> handler) {
    Store& store = TheStore();
    std::lock_guard guard(store.lock);
    store.onRefresh = std::move(handler);
}

}  // namespace glim
