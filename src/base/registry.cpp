/*
 * Keeps named values, grouped under backslash-separated keys, in a text file that is parsed into
 * nested maps and written back whole. Reads load the file afresh, look up one entry and let the
 * maps go, so nothing is cached between calls. Writes, and the constructor when its key is
 * missing, hold StoreLock while they load, change and replace the file. Escape and Unescape must
 * stay inverses, since Parse relies on unescaped delimiters to find its way through what Serialise
 * wrote.
 */
#include "base/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>

#include "base/exceptions.h"
#include "base/streams.h"
#include "base/sysutils.h"

namespace glim {

namespace {

// Guards g_folderOverride only; the store file has its own lock, StoreLock.
std::mutex g_folderLock;
std::string g_folderOverride;

// Keys and value names are compared without regard to case, as the registry does.
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};

struct Value {
    std::string type;  // "sz" or "bin"
    std::string data;
};

using Values = std::map<std::string, Value, NoCase>;
using Store = std::map<std::string, Values, NoCase>;

// Keeps each key or entry on one line and its delimiters unambiguous: the name a=b is written as
// a\eb, so the first bare '=' in a line is the separator.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '=': out += "\\e"; break;
            // A name such as [x] would otherwise read back as a section header.
            case '[': out += "\\b"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept as it is.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        // Consuming the pair together matters: two backslashes followed by n give one backslash
        // and an n, not a line break.
        const char c = s[++i];
        out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'e' ? '=' : c == 'b' ? '[' : c;
    }
    return out;
}

Store Parse(const std::string& text) {
    Store store;
    Values* current = nullptr;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find('\n', i);
        // The last line may lack its line break; i then passes the end and the loop stops.
        if (j == std::string::npos) j = text.size();
        const std::string line = text.substr(i, j - i);
        i = j + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[' && line.back() == ']') {
            // Map nodes do not move, so current stays valid as sections are added; a repeated
            // header continues the earlier section.
            current = &store[Unescape(line.substr(1, line.size() - 2))];
            continue;
        }
        const size_t eq = line.find('=');
        if (!current || eq == std::string::npos) continue;
        const std::string rest = line.substr(eq + 1);
        // Only the first colon separates the type, so Url=sz:a:b gives type sz and data a:b.
        const size_t colon = rest.find(':');
        if (colon == std::string::npos) continue;
        (*current)[Unescape(line.substr(0, eq))] = Value{rest.substr(0, colon), Unescape(rest.substr(colon + 1))};
    }
    return store;
}

// A key without values still gets its header line, which is how an empty key survives a reload.
// Comment lines are not held in Store, so a rewrite drops them.
std::string Serialise(const Store& store) {
    std::string out = "; Glimmora settings\n";
    for (const auto& [key, values] : store) {
        out += '[';
        out += Escape(key);
        out += "]\n";
        for (const auto& [name, value] : values) {
            out += Escape(name);
            out += '=';
            out += value.type;
            out += ':';
            out += Escape(value.data);
            out += '\n';
        }
    }
    return out;
}

// Creates each parent in turn: /a/b makes /a, then /a/b. Results are ignored because existing
// folders fail with EEXIST.
void MakeFolders(const std::string& folder) {
    std::string path;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            if (!path.empty()) ::mkdir(path.c_str(), 0700);
        }
        if (i < folder.size()) path += folder[i];
    }
}

Store Load() {
    const std::string file = RegistryFile();
    if (!FileExists(file)) return Store();
    try {
        const std::vector<uint8_t> bytes = ReadWholeFile(file);
        return Parse(std::string(bytes.begin(), bytes.end()));
    } catch (const Exception&) {
        return Store();  // an unreadable store reads as empty, as a missing key would
    }
}

// Serialises the read-modify-write of every process on the one store.
class StoreLock {
public:
    StoreLock() {
        MakeFolders(RegistryFolder());
        // The lock sits on a separate file because replacing the store by rename would leave a
        // lock on the old file. Each StoreLock opens its own descriptor, so threads exclude each
        // other too, and nesting two in one thread would block forever.
        fd_ = ::open((RegistryFile() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    int fd_ = -1;
};

std::string Trim(const std::string& key) {
    size_t a = 0, b = key.size();
    while (a < b && key[a] == '\\') ++a;
    while (b > a && key[b - 1] == '\\') --b;
    return key.substr(a, b - a);
}

std::string SubKey(const std::string& key, const std::string& section) {
    const std::string s = Trim(section);
    if (s.empty()) return key;
    return key.empty() ? s : key + "\\" + s;
}

void Put(const std::string& key, const std::string& name, Value value) {
    StoreLock lock;
    // Loading must follow locking, or another writer's change made in between would be
    // overwritten.
    Store store = Load();
    store[key][name] = std::move(value);
    const std::string text = Serialise(store);
    WriteFileAtomically(RegistryFile(), text.data(), text.size());
}

// The result points into store, so callers must keep the store alive while using it. Lookups use
// find, as operator[] would insert missing keys.
const Value* Find(const Store& store, const std::string& key, const std::string& name) {
    const auto k = store.find(key);
    if (k == store.end()) return nullptr;
    const auto v = k->second.find(name);
    return v == k->second.end() ? nullptr : &v->second;
}

}  // namespace

std::string RegistryFolder() {
    {
        std::lock_guard<std::mutex> guard(g_folderLock);
        if (!g_folderOverride.empty()) return g_folderOverride;
    }
    if (const char* dir = std::getenv("GLIMMORA_REGISTRY_DIR"); dir && *dir) return dir;
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') return std::string(xdg) + "/glimmora";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/glimmora";
}

void SetRegistryFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(g_folderLock);
    g_folderOverride = folder;
}

// Worked out on every call, so a changed folder also affects TRegIniFile objects that already
// exist.
std::string RegistryFile() { return RegistryFolder() + "/registry.ini"; }

TRegIniFile::TRegIniFile(const std::string& FileName) : key_(Trim(FileName)) {
    // Opening creates the key: record it so that it exists even before a value is written.
    StoreLock lock;
    Store store = Load();
    if (store.find(key_) != store.end()) return;
    // Indexing alone inserts the key with no values.
    store[key_];
    const std::string text = Serialise(store);
    try {
        WriteFileAtomically(RegistryFile(), text.data(), text.size());
    } catch (const Exception&) {
        // A key that can be neither opened nor created reports nothing; reads give defaults.
    }
}

int TRegIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int Default) {
    const Store store = Load();
    const Value* v = Find(store, SubKey(key_, Section), Ident);
    if (!v) return Default;
    // Integers are stored as sz text, so 42 becomes sz:42 and ReadString can read it as well.
    if (v->type != "sz") throw ERegistryException(Format(SInvalidRegType, Ident.c_str()));
    return StrToIntDef(v->data, Default);
}

void TRegIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
    Put(SubKey(key_, Section), Ident, {"sz", IntToStr(Value)});
}

std::string TRegIniFile::ReadString(const std::string& Section, const std::string& Ident,
                                    const std::string& Default) {
    const Store store = Load();
    const Value* v = Find(store, SubKey(key_, Section), Ident);
    if (!v) return Default;
    if (v->type != "sz") throw ERegistryException(Format(SInvalidRegType, Ident.c_str()));
    return v->data;
}

void TRegIniFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
    Put(SubKey(key_, Section), Ident, {"sz", Value});
}

void TRegIniFile::WriteBinaryData(const std::string& Section, const std::string& Ident, const std::string& bytes) {
    Put(SubKey(key_, Section), Ident, {"bin", bytes});
}

bool TRegIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
    const Store store = Load();
    return Find(store, SubKey(key_, Section), Ident) != nullptr;
}

}  // namespace glim
