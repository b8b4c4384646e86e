// Exception tree of the run time and the class library: every failure of the
// program is one of these, carrying a message text.
#pragma once

#include <stdexcept>
#include <string>

namespace glim {

// Root of the tree, so one handler for it catches every class declared below. It also derives from
// std::exception, which means a handler for Exception must stand before one for std::exception to
// be reached.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    ~Exception() override = default;
    const std::string& Message() const { return message_; }
    void SetMessage(std::string message) { message_ = std::move(message); }
    // The pointer refers to the stored message: it is good only while the exception lives and
    // until SetMessage replaces the text.
    const char* what() const noexcept override { return message_.c_str(); }
    // Virtual, so a handler that caught a base class by reference still gets the name of the class
    // thrown.
    virtual const char* ClassName() const { return "Exception"; }

private:
    std::string message_;
};

// Declares a class that differs from its base only in type and name. It inherits the base's
// constructors, so each class is built from a message text, and #Name turns the class name into
// the ClassName string. The closing semicolon is part of the macro, so its uses carry none.
#define GLIM_EXCEPTION_CLASS(Name, Base)                                      \
    class Name : public Base {                                                \
    public:                                                                   \
        using Base::Base;                                                     \
        const char* ClassName() const override { return #Name; }             \
    };

// A base must be declared before the classes that derive from it: EStreamError comes before the
// read, write, open and create errors, and a handler for it catches all four.
GLIM_EXCEPTION_CLASS(EAbort, Exception)
GLIM_EXCEPTION_CLASS(EConvertError, Exception)
GLIM_EXCEPTION_CLASS(EListError, Exception)
GLIM_EXCEPTION_CLASS(EOutOfMemory, Exception)
GLIM_EXCEPTION_CLASS(EOutOfResources, Exception)
GLIM_EXCEPTION_CLASS(EAssertionFailed, Exception)
GLIM_EXCEPTION_CLASS(EInvalidOperation, Exception)
GLIM_EXCEPTION_CLASS(EStreamError, Exception)
GLIM_EXCEPTION_CLASS(EReadError, EStreamError)
GLIM_EXCEPTION_CLASS(EWriteError, EStreamError)
GLIM_EXCEPTION_CLASS(EFOpenError, EStreamError)
GLIM_EXCEPTION_CLASS(EFCreateError, EStreamError)
GLIM_EXCEPTION_CLASS(ERegistryException, Exception)
GLIM_EXCEPTION_CLASS(EMathError, Exception)
GLIM_EXCEPTION_CLASS(EZeroDivide, EMathError)

// The platform's texts.
inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
// Takes two strings in this order: the file name, then the reason.
inline constexpr const char* SFOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* SFCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* SInvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* SInvalidRegType = "Invalid data type for '%s'";
inline constexpr const char* SOutOfResources = "Out of system resources";
inline constexpr const char* SOutOfMemory = "Out of memory";
inline constexpr const char* SAssertionFailed = "%s (%s, line %d)";
// The source's class name comes first and the destination's second; either can be "nil".
inline constexpr const char* SAssignError = "Cannot assign a %s to a %s";
inline constexpr const char* SZeroDivide = "Floating point division by zero";

// Raises EListError "List index out of bounds (index)".
[[noreturn]] void RaiseListError(long long index);

// Raises EAssertionFailed with "message (file, line N)".
[[noreturn]] void AssertionFailed(const std::string& message, const char* file, int line);

}  // namespace glim

// Assertion of the run time: raises EAssertionFailed when the condition fails.
#define GLIM_ASSERT(cond, message)                                            \
    do {                                                                      \
        if (!(cond)) ::glim::AssertionFailed((message), __FILE__, __LINE__);  \
    } while (0)
