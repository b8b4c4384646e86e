/*
 * Carries assignment between persistent objects and the pointer, string and lock-guarded lists.
 * Assignment is dispatched twice: Assign hands the work to the source's AssignTo, and where no
 * class overrides either one the call ends in EConvertError. List methods that take an index check
 * it before they change the vector, so a refused call leaves the list as it was. The guarded list
 * puts one recursive mutex around a plain list, and LockList keeps it held until UnlockList.
 */
#include "base/classes.h"

#include <algorithm>

#include "base/exceptions.h"
#include "base/sysutils.h"

namespace glim {

void TPersistent::Assign(TPersistent* Source) {
    if (Source) {
        Source->AssignTo(this);
        return;
    }
    // A null Source has no AssignTo to call, so the refusal is raised here, with "nil" in the
    // source's place.
    throw EConvertError(Format(SAssignError, "nil", ClassName()));
}

// Reached when the source's class does not know how to fill Dest. It must not call Dest->Assign,
// whose default would come straight back here without end.
void TPersistent::AssignTo(TPersistent* Dest) {
    throw EConvertError(Format(SAssignError, ClassName(), Dest ? Dest->ClassName() : "nil"));
}

// ---- TList ----------------------------------------------------------------------------------

void* TList::Get(int index) const {
    if (index < 0 || index >= Count()) RaiseListError(index);
    return items_[static_cast<size_t>(index)];
}

void TList::Put(int index, void* item) {
    if (index < 0 || index >= Count()) RaiseListError(index);
    items_[static_cast<size_t>(index)] = item;
}

int TList::Add(void* item) {
    items_.push_back(item);
    return Count() - 1;
}

void TList::Insert(int index, void* item) {
    // Count itself is accepted, unlike in Get or Delete: inserting there appends.
    if (index < 0 || index > Count()) RaiseListError(index);
    items_.insert(items_.begin() + index, item);
}

void TList::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseListError(index);
    items_.erase(items_.begin() + index);
}

int TList::Remove(void* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
}

int TList::IndexOf(void* item) const {
    const auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TList::Exchange(int a, int b) {
    if (a < 0 || a >= Count()) RaiseListError(a);
    // Both indexes are checked before the swap, so a bad b changes nothing.
    if (b < 0 || b >= Count()) RaiseListError(b);
    std::swap(items_[static_cast<size_t>(a)], items_[static_cast<size_t>(b)]);
}

void TList::Move(int from, int to) {
    if (from == to) return;
    void* item = Get(from);
    // Checked before the erase; raising afterwards would lose the item. The index to is the item's
    // place in the finished list: with A B C D, Move(0, 2) erases to B C D and inserts at 2,
    // giving B C A D.
    if (to < 0 || to >= Count()) RaiseListError(to);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, item);
}

void TList::Sort(const std::function<bool(void*, void*)>& less) {
    std::stable_sort(items_.begin(), items_.end(), less);
}

// ---- TStringList ----------------------------------------------------------------------------

const std::string& TStringList::Strings(int index) const {
    if (index < 0 || index >= Count()) RaiseListError(index);
    return items_[static_cast<size_t>(index)];
}

void TStringList::SetStrings(int index, const std::string& s) {
    if (index < 0 || index >= Count()) RaiseListError(index);
    items_[static_cast<size_t>(index)] = s;
}

int TStringList::Add(const std::string& s) {
    items_.push_back(s);
    return Count() - 1;
}

void TStringList::Insert(int index, const std::string& s) {
    if (index < 0 || index > Count()) RaiseListError(index);
    items_.insert(items_.begin() + index, s);
}

void TStringList::Delete(int index) {
    if (index < 0 || index >= Count()) RaiseListError(index);
    items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(const std::string& s) const {
    for (int i = 0; i < Count(); ++i)
        if (SameText(items_[static_cast<size_t>(i)], s)) return i;
    return -1;
}

void TStringList::Sort() {
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::string& a, const std::string& b) { return CompareText(a, b) < 0; });
}

std::string TStringList::Text() const {
    std::string out;
    for (const auto& s : items_) {
        out += s;
        out += "\r\n";
    }
    return out;
}

// A break ends a line and does not start another, so a trailing break adds no empty string and the
// result of Text reads back as the same list when no string holds a break. For example "a\r\n\nb"
// gives "a", "" and "b".
void TStringList::SetText(const std::string& text) {
    items_.clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && text[j] != '\r' && text[j] != '\n') ++j;
        items_.push_back(text.substr(i, j - i));
        // CR is tried before LF so that CR LF counts as one break; LF CR counts as two.
        if (j < text.size() && text[j] == '\r') ++j;
        if (j < text.size() && text[j] == '\n') ++j;
        i = j;
    }
}

// ---- TThreadList ----------------------------------------------------------------------------

TList* TThreadList::LockList() {
    // The list pointer may be used only until the matching UnlockList, which the same thread must
    // call.
    lock_.lock();
    return &list_;
}

void TThreadList::UnlockList() { lock_.unlock(); }

void TThreadList::Add(void* item) {
    // The mutex is recursive, so a thread that already holds LockList can call this without
    // blocking itself.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    list_.Add(item);
}

void TThreadList::Remove(void* item) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    list_.Remove(item);
}

void TThreadList::Clear() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    list_.Clear();
}

int TThreadList::Count() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return list_.Count();
}

}  // namespace glim
