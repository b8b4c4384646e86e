// The class library's root classes and lists.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace glim {

// Root of every class of the class library.
class TObject {
public:
    virtual ~TObject() = default;
    virtual const char* ClassName() const { return "TObject"; }
};

// Root of the persistent objects: assignment between objects.
class TPersistent : public TObject {
public:
    const char* ClassName() const override { return "TPersistent"; }
    // Copies Source into this object. The default asks Source to AssignTo this,
    // which by default raises EConvertError "Cannot assign a <source> to a <dest>".
    virtual void Assign(TPersistent* Source);

protected:
    virtual void AssignTo(TPersistent* Dest);
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A list of untyped pointers; it never owns what it holds.
class TList {
public:
    virtual ~TList() = default;
    int Count() const { return static_cast<int>(items_.size()); }
    void* Get(int index) const;            // raises EListError out of range
    void Put(int index, void* item);       // raises EListError out of range
    void* operator[](int index) const { return Get(index); }
    int Add(void* item);                   // appends, gives the new index
    void Insert(int index, void* item);    // 0 .. Count
    void Delete(int index);                // takes the entry out
    int Remove(void* item);                // first occurrence; former index or -1
    int IndexOf(void* item) const;
    void Exchange(int a, int b);
    void Move(int from, int to);
    void Clear() { items_.clear(); }
    void* First() const { return Get(0); }
    void* Last() const { return Get(Count() - 1); }
    // Sorts with a strict-weak "less" comparison (stable).
    void Sort(const std::function<bool(void*, void*)>& less);
    std::vector<void*>& Items() { return items_; }
    const std::vector<void*>& Items() const { return items_; }

private:
    std::vector<void*> items_;
};

// A list of strings (no objects attached).
class TStringList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    const std::string& Strings(int index) const;  // raises EListError out of range
    void SetStrings(int index, const std::string& s);
    const std::string& operator[](int index) const { return Strings(index); }
    int Add(const std::string& s);
    void Insert(int index, const std::string& s);
    void Delete(int index);
    void Clear() { items_.clear(); }
    int IndexOf(const std::string& s) const;  // compared without regard to ASCII case
    // Sorted alphabetically without regard to case (stable).
    void Sort();
    // Lines joined with "\r\n" after each; SetText splits at CR, LF or CR LF.
    std::string Text() const;
    void SetText(const std::string& text);
    const std::vector<std::string>& Items() const { return items_; }

private:
    std::vector<std::string> items_;
};

// A TList guarded by a recursive lock.
class TThreadList {
public:
    TList* LockList();
    void UnlockList();
    void Add(void* item);        // under the lock; duplicates allowed
    void Remove(void* item);     // under the lock
    void Clear();
    int Count();

private:
    std::recursive_mutex lock_;
    TList list_;
};

// Scoped LockList/UnlockList.
class TThreadListLock {
public:
    explicit TThreadListLock(TThreadList& list) : list_(list), items_(list.LockList()) {}
    ~TThreadListLock() { list_.UnlockList(); }
    TThreadListLock(const TThreadListLock&) = delete;
    TThreadListLock& operator=(const TThreadListLock&) = delete;
    TList* operator->() const { return items_; }
    TList& operator*() const { return *items_; }

private:
    TThreadList& list_;
    TList* items_;
};

}  // namespace glim
