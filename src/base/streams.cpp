#include "base/streams.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "base/exceptions.h"
#include "base/sysutils.h"

namespace glim {

// ---- TStream --------------------------------------------------------------------------------

int64_t TStream::Size() {
    const int64_t pos = Seek(0, soCurrent);
    const int64_t size = Seek(0, soEnd);
    Seek(pos, soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count <= 0) return;
    if (Read(buffer, count) != count) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count <= 0) return;
    if (Write(buffer, count) != count) throw EWriteError(SWriteError);
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const int64_t total = count;
    uint8_t buffer[64 * 1024];
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, sizeof buffer);
        source.ReadBuffer(buffer, n);
        WriteBuffer(buffer, n);
        count -= n;
    }
    return total;
}

// ---- TMemoryStream --------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    if (count <= 0 || position_ >= size) return 0;
    // The one byte of block structure read at a time, without a call.
    if (count == 1) {
        *static_cast<uint8_t*>(buffer) = data_[static_cast<size_t>(position_++)];
        return 1;
    }
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    int64_t end = 0;
    if (__builtin_add_overflow(position_, count, &end)) throw EOutOfMemory(SOutOfMemory);
    if (end > Size()) SetSize(end);
    std::memcpy(data_.data() + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == soCurrent) base = position_;
    else if (origin == soEnd) base = Size();
    const int64_t target = base + offset;
    if (target < 0) throw EStreamError("Invalid stream position");
    position_ = target;
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) throw EStreamError("Invalid stream size");
    try {
        data_.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {  // bad_alloc, length_error: the memory is not there
        throw EOutOfMemory(SOutOfMemory);
    }
    if (position_ > size) position_ = size;
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    position_ = 0;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    const int64_t size = source.Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    source.ReadBuffer(bytes.data(), size);
    data_.swap(bytes);
    position_ = 0;
}

void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    data_ = ReadWholeFile(fileName);
    position_ = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
    WriteFileAtomically(fileName, data_.data(), data_.size());
}

// ---- TFileStream ----------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : fileName_(fileName) {
    if (mode == fmCreate || (mode & 0xFF00) == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0)
            throw EFCreateError(Format(SFCreateError, fileName.c_str(), SysErrorMessage(errno).c_str()));
        return;
    }
    int flags = O_RDONLY;
    if ((mode & 3) == fmOpenWrite) flags = O_WRONLY;
    else if ((mode & 3) == fmOpenReadWrite) flags = O_RDWR;
    fd_ = ::open(fileName.c_str(), flags | O_CLOEXEC);
    int error = errno;
    if (fd_ >= 0) {
        struct stat st;
        if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            error = EISDIR;
        }
    }
    if (fd_ < 0) throw EFOpenError(Format(SFOpenError, fileName.c_str(), SysErrorMessage(error).c_str()));
}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, static_cast<size_t>(std::min<int64_t>(count - done, 1 << 30)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
    const off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) throw EStreamError("Invalid stream position");
    return static_cast<int64_t>(pos);
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError(SWriteError);
    if (Position() > size) SetPosition(size);
}

// ---- TBufferedFileStream --------------------------------------------------------------------

TBufferedFileStream::TBufferedFileStream(const std::string& fileName, uint16_t mode, int64_t bufferSize)
    : TFileStream(fileName, mode), buffer_(static_cast<size_t>(std::max<int64_t>(bufferSize, 1))) {}

void TBufferedFileStream::DropBuffer() {
    if (bufferFill_ == 0) return;
    const int64_t position = bufferStart_ + bufferAt_;
    bufferStart_ = position;
    bufferFill_ = bufferAt_ = 0;
    TFileStream::Seek(position, soBeginning);
}

int64_t TBufferedFileStream::Read(void* buffer, int64_t count) {
    if (count <= 0) return 0;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t done = std::min(count, bufferFill_ - bufferAt_);
    std::memcpy(out, buffer_.data() + bufferAt_, static_cast<size_t>(done));
    bufferAt_ += done;
    const int64_t capacity = static_cast<int64_t>(buffer_.size());
    while (done < count) {
        // Everything buffered is used: the file's position is the stream's.
        const int64_t position = bufferStart_ + bufferFill_;
        if (count - done >= capacity) {
            const int64_t got = TFileStream::Read(out + done, count - done);
            bufferStart_ = position + got;  // an empty buffer at the file's position
            bufferFill_ = bufferAt_ = 0;
            done += got;
            break;
        }
        const int64_t got = TFileStream::Read(buffer_.data(), capacity);
        bufferStart_ = position;
        bufferFill_ = got;
        bufferAt_ = 0;
        if (got <= 0) {
            bufferFill_ = 0;
            break;
        }
        const int64_t n = std::min(count - done, got);
        std::memcpy(out + done, buffer_.data(), static_cast<size_t>(n));
        bufferAt_ = n;
        done += n;
    }
    return done;
}

int64_t TBufferedFileStream::Write(const void* buffer, int64_t count) {
    DropBuffer();
    const int64_t written = TFileStream::Write(buffer, count);
    bufferStart_ += written;
    return written;
}

int64_t TBufferedFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (origin != soEnd) {
        const int64_t target = origin == soCurrent ? bufferStart_ + bufferAt_ + offset : offset;
        if (target >= bufferStart_ && target <= bufferStart_ + bufferFill_) {
            bufferAt_ = target - bufferStart_;
            return target;
        }
    }
    DropBuffer();
    const int64_t position = TFileStream::Seek(offset, origin);
    bufferStart_ = position;
    return position;
}

int64_t TBufferedFileStream::Size() {
    struct stat st;
    if (::fstat(Handle(), &st) == 0 && S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
    DropBuffer();
    return TFileStream::Size();
}

void TBufferedFileStream::SetSize(int64_t size) {
    DropBuffer();
    TFileStream::SetSize(size);
}

// ---- whole files ----------------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseCreateError(const std::string& fileName, int error) {
    throw EFCreateError(Format(SFCreateError, fileName.c_str(), SysErrorMessage(error).c_str()));
}

// Writes size bytes at offset (or, for offset < 0, at the descriptor's position); 0 or the errno
// of the failure (ENOSPC when the system takes no more bytes without saying why).
int WriteAll(int fd, const void* data, size_t size, off_t offset = -1) {
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        const size_t n = std::min<size_t>(size - done, 1 << 30);
        const ssize_t written = offset < 0 ? ::write(fd, p + done, n)
                                           : ::pwrite(fd, p + done, n, offset + static_cast<off_t>(done));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? errno : ENOSPC;
        done += static_cast<size_t>(written);
    }
    return 0;
}

// Where a write to path lands: path itself, or the end of the chain of symbolic links it starts,
// which need not exist (a dangling link names the file to make). 0 or an errno (ELOOP).
int FollowLinks(std::string& path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(st.st_mode)) return 0;
        std::vector<char> buffer(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= buffer.size()) continue;  // the link grew meanwhile: read it again
        const std::string target(buffer.data(), static_cast<size_t>(n));
        if (target.empty()) return ENOENT;
        // A relative target counts from the link's own folder.
        path = target[0] == PathDelim ? target : ExtractFilePath(path) + target;
    }
    return ELOOP;
}

// A device, a pipe or a socket gets the bytes as they are; nothing is made or replaced. A pipe
// that nobody reads (and a socket, which cannot be opened) is refused at once instead of waiting.
void WriteThrough(const std::string& fileName, const void* data, size_t size) {
    const int fd = ::open(fileName.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) RaiseCreateError(fileName, errno);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // A reader that goes away makes the write fail with EPIPE instead of ending the program.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    int error = WriteAll(fd, data, size);
    if (error == EPIPE) {
        const timespec now{0, 0};
        while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    if (error) throw EWriteError(SWriteError);
}

// Rewrites the file in place, for a file whose other names must keep seeing it, or one in a
// folder where no new file can be made. Room for the new content is taken first, so a full disk
// or a size limit refuses the write before a byte changes; a write that still fails half way puts
// the old content back.
void RewriteInPlace(const std::string& target, const std::string& fileName, const void* data, size_t size) {
    const int fd = ::open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) RaiseCreateError(fileName, errno);
    std::vector<uint8_t> old;
    int error = 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else {
        try {
            old.resize(static_cast<size_t>(st.st_size));
        } catch (const std::exception&) {
            ::close(fd);
            throw EOutOfMemory(SOutOfMemory);
        }
        for (size_t done = 0; done < old.size() && !error;) {
            const ssize_t n = ::pread(fd, old.data() + done, old.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error = n < 0 ? errno : EIO;
            else done += static_cast<size_t>(n);
        }
    }
    if (error) {
        ::close(fd);
        throw EReadError(SReadError);
    }
    const off_t oldSize = static_cast<off_t>(old.size());
    if (size > 0) {
        const int reserved = ::posix_fallocate(fd, 0, static_cast<off_t>(size));
        // Systems that cannot reserve space say so; the write below then finds out itself.
        if (reserved != 0 && reserved != EOPNOTSUPP && reserved != EINVAL) error = reserved;
    }
    bool touched = false;
    if (!error) {
        touched = true;
        error = WriteAll(fd, data, size, 0);
    }
    if (!error && ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = errno;
    if (!error && ::fsync(fd) != 0) error = errno;
    if (error) {
        if (touched) WriteAll(fd, old.data(), old.size(), 0);
        if (::ftruncate(fd, oldSize) == 0 && touched) ::fsync(fd);
    }
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    if (error) throw EWriteError(SWriteError);
}

// Writes a new file beside target and renames it over target: readers see the old content or the
// new, never a part. Gives false, with nothing changed, when the folder takes no new file (EACCES).
bool ReplaceFile(const std::string& target, const std::string& fileName, const struct stat* old, const void* data,
                 size_t size) {
    const std::string folder = ExtractFilePath(target);
    // The temporary name stays within the system's limit of a name even for a long one.
    const std::string name = ExtractFileName(target).substr(0, 200);
    std::random_device rd;
    std::string tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = folder + "." + name + "." + std::to_string(rd() % 1000000000u) + ".tmp";
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        if (errno == EACCES && old) return false;
        RaiseCreateError(fileName, errno);
    }
    // Keep the mode of the file we replace; a new file gets the usual mode under the umask.
    if (old) ::fchmod(fd, old->st_mode & 07777);
    int error = WriteAll(fd, data, size);
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    if (!error && ::rename(tempName.c_str(), target.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(tempName.c_str());
        RaiseCreateError(fileName, renameError);
    }
    if (error) {
        ::unlink(tempName.c_str());
        throw EWriteError(SWriteError);
    }
    return true;
}

}  // namespace

void WriteFileAtomically(const std::string& fileName, const void* data, size_t size) {
    struct stat st;
    // Whatever is neither a file nor a folder, also behind a link (/dev/stdout), is written to.
    if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        WriteThrough(fileName, data, size);
        return;
    }
    std::string target = fileName;
    if (const int error = FollowLinks(target)) RaiseCreateError(fileName, error);
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) RaiseCreateError(fileName, errno);
    if (exists) {
        if (S_ISDIR(st.st_mode)) RaiseCreateError(fileName, EISDIR);
        if (!S_ISREG(st.st_mode)) {  // it became something else meanwhile
            WriteThrough(target, data, size);
            return;
        }
        // A file the user may not write is refused, as opening it for writing would be, even
        // though its folder would let a new file take its place.
        if (::access(target.c_str(), W_OK) != 0) RaiseCreateError(fileName, errno);
        // A file with other names is rewritten, so that every name keeps showing it.
        if (st.st_nlink > 1) {
            RewriteInPlace(target, fileName, data, size);
            return;
        }
    }
    if (!ReplaceFile(target, fileName, exists ? &st : nullptr, data, size))
        RewriteInPlace(target, fileName, data, size);
}

std::vector<uint8_t> ReadWholeFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = file.Size();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    file.ReadBuffer(bytes.data(), size);
    return bytes;
}

}  // namespace glim
