/*
 * Converts numbers to text and back, compares and folds ASCII text, rounds, splits paths, queries
 * the file system and keeps a copy of the command line. The only state held between calls is that
 * argument list: SetCommandLine fills it, and ParamCount and ParamStr find it empty until then.
 * StrToInt and StrToIntDef both rest on TryStrToInt and differ only in how they answer bad text.
 */
#include "base/sysutils.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/exceptions.h"

namespace glim {

// The first vsnprintf only measures, the second writes. A va_list is spent once it has been
// walked, so the measuring pass gets a copy. A formatting error (negative length) gives an empty
// string, as does empty output.
std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (needed > 0) {
        out.resize(static_cast<size_t>(needed));
        std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    }
    va_end(args);
    return out;
}

std::string IntToStr(long long value) { return std::to_string(value); }

bool TryStrToInt(const std::string& text, int& value) {
    size_t i = 0;
    const size_t n = text.size();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= n) return false;
    long long acc = 0;
    for (; i < n; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        acc = acc * base + digit;
        // Checked after each digit, so acc cannot overflow however long the text is. Decimal may
        // reach 2147483648 here because a minus sign can still bring it into range; without one
        // the last range check refuses it.
        if (acc > (base == 16 ? 0xFFFFFFFFLL : 0x80000000LL)) return false;
    }
    if (negative) acc = -acc;
    // $FFFFFFFF becomes 4294967295 - 4294967296 = -1. A minus sign turns the wrap off, so
    // -$FFFFFFFF is refused below.
    if (base == 16 && !negative && acc > INT_MAX) acc -= 0x100000000LL;  // hex wraps to 32 bits
    if (acc < INT_MIN || acc > INT_MAX) return false;
    value = static_cast<int>(acc);
    return true;
}

int StrToInt(const std::string& text) {
    int value = 0;
    if (!TryStrToInt(text, value)) throw EConvertError(Format(SInvalidInteger, text.c_str()));
    return value;
}

int StrToIntDef(const std::string& text, int fallback) {
    int value = 0;
    return TryStrToInt(text, value) ? value : fallback;
}

std::string LowerCase(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string UpperCase(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Bytes compare as unsigned, so those above 127 sort after ASCII. Folding to lower case puts '_'
// (95) before 'A' (97 once folded). If one text begins the other, the shorter comes first.
int CompareText(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(const std::string& a, const std::string& b) { return CompareText(a, b) == 0; }

long long Round(Extended value) { return std::llrintl(value); }  // default mode: halves to even

long long Trunc(Extended value) { return static_cast<long long>(value); }

int MulDiv(int a, int b, int c) {
    if (c == 0) return -1;
    const long long product = static_cast<long long>(a) * b;
    long long q = product / c;
    const long long r = product % c;
    // Halves away from zero: compare twice the remainder with the divisor.
    const unsigned long long r2 = 2ULL * static_cast<unsigned long long>(r < 0 ? -r : r);
    const unsigned long long cabs = static_cast<unsigned long long>(c < 0 ? -static_cast<long long>(c) : c);
    // 5 * 1 / 2 has q = 2, r = 1; twice 1 reaches 2, so q becomes 3. The direction comes from the
    // operands because q may be 0 and carry no sign: -1 * 1 / 2 goes from 0 to -1.
    if (r2 >= cabs) q += ((product < 0) != (c < 0)) ? -1 : 1;
    if (q > INT_MAX || q < INT_MIN) return -1;
    return static_cast<int>(q);
}

std::string ExtractFilePath(const std::string& path) {
    const size_t pos = path.rfind(PathDelim);
    return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string ExtractFileName(const std::string& path) {
    const size_t pos = path.rfind(PathDelim);
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string ExtractFileExt(const std::string& path) {
    // Searching the bare name keeps a folder's dot from counting: "a.d/file" has no extension.
    const std::string name = ExtractFileName(path);
    const size_t pos = name.rfind('.');
    return pos == std::string::npos ? std::string() : name.substr(pos);
}

std::string IncludeTrailingPathDelimiter(const std::string& path) {
    if (!path.empty() && path.back() == PathDelim) return path;
    return path + PathDelim;
}

bool FileExists(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a dangling link counts as absent, as does any path the call
    // fails on.
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
std::vector<std::string>& Arguments() {
    static std::vector<std::string> args;
    return args;
}
}  // namespace

void SetCommandLine(int argc, char** argv) {
    auto& args = Arguments();
    args.clear();
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
}

int ParamCount() {
    const int n = static_cast<int>(Arguments().size());
    return n > 0 ? n - 1 : 0;
}

std::string ParamStr(int index) {
    const auto& args = Arguments();
    if (index < 0 || index >= static_cast<int>(args.size())) return std::string();
    std::string s = args[static_cast<size_t>(index)];
    // The size test keeps a lone quote, which is both front and back, from being cut.
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::string SysErrorMessage(int error) {
    char buffer[256];
    // GNU strerror_r returns the text it chose.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    // The text may lie in buffer, so it is copied out before buffer goes away.
    return text ? std::string(text) : std::string("Unknown error");
}

}  // namespace glim
