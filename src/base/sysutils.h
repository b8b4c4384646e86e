// Strings, numbers and paths in the manner of the run time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glim {

// The run time's extended real type (80-bit on x86).
using Extended = long double;

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string IntToStr(long long value);
// Decimal (optionally signed) or $hex / 0x hex text, surrounding blanks not allowed;
// anything else raises EConvertError "'text' is not a valid integer value".
// The value must fit in 32 bits.
int StrToInt(const std::string& text);
int StrToIntDef(const std::string& text, int fallback);
bool TryStrToInt(const std::string& text, int& value);

std::string LowerCase(const std::string& s);  // ASCII letters only
std::string UpperCase(const std::string& s);
bool SameText(const std::string& a, const std::string& b);
int CompareText(const std::string& a, const std::string& b);  // <0, 0, >0, case-insensitive (ASCII)

// Round to nearest, halves to even (the default FPU rounding).
long long Round(Extended value);
// Cut toward zero.
long long Trunc(Extended value);

// a * b / c with a 64-bit product, rounded to nearest with halves away from zero.
// Gives -1 when c is 0 or when the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);

// Paths (the separator is '/').
inline constexpr char PathDelim = '/';
// The folder part with its trailing separator; empty for a bare name.
std::string ExtractFilePath(const std::string& path);
// The part after the last separator.
std::string ExtractFileName(const std::string& path);
// The extension with its dot ("" when none), from the last dot of the file name.
std::string ExtractFileExt(const std::string& path);
std::string IncludeTrailingPathDelimiter(const std::string& path);
bool FileExists(const std::string& path);       // a regular file or anything but a folder
bool DirectoryExists(const std::string& path);

// Command line: SetCommandLine is called once by main().
void SetCommandLine(int argc, char** argv);
int ParamCount();
// Argument i (0 = the program), enclosing double quotes removed; empty past the end.
std::string ParamStr(int index);

// The system's text for an errno value.
std::string SysErrorMessage(int error);

}  // namespace glim
