// Whole-file writes onto every kind of target a path can name: what is there afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/exceptions.h"
#include "base/streams.h"
#include "test_helpers.h"

namespace glim {
namespace {

namespace fs = std::filesystem;

using test::MessageOf;
using test::TempFolder;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below root, sorted, in a form that shows what it is: "a.bmp [640] text" for a file
// (its mode, "x2" when it has two names), "l -> target" for a link, "d/" for a folder, "p|" for a
// pipe, "s=" for a socket. Temporary files left behind show up here too.
std::vector<std::string> Listing(const std::string& root) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).string();
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) != 0) {
            lines.push_back(name + " ?");
            continue;
        }
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
        if (S_ISLNK(st.st_mode)) lines.push_back(name + " -> " + fs::read_symlink(entry.path()).string());
        else if (S_ISDIR(st.st_mode)) lines.push_back(name + "/");
        else if (S_ISFIFO(st.st_mode)) lines.push_back(name + "|");
        else if (S_ISSOCK(st.st_mode)) lines.push_back(name + "=");
        else
            lines.push_back(name + " [" + mode + (st.st_nlink > 1 ? " x" + std::to_string(st.st_nlink) : "") + "] " +
                            Slurp(entry.path()));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the socket file stays
}

class WriteFileTest : public ::testing::Test {
protected:
    void SetUp() override { oldMask = ::umask(022); }
    void TearDown() override { ::umask(oldMask); }
    mode_t oldMask = 0;
};

TEST_F(WriteFileTest, EachKindOfTargetIsLeftAsItShouldBe) {
    struct Case {
        const char* kind;
        // Makes the target in the folder and gives the path the write is given.
        std::function<std::string(const TempFolder&)> make;
        // The folder afterwards.
        std::vector<std::string> after;
        // The message of the failure; empty when the write succeeds.
        std::string failure = "";
    };
    const auto file = [](const TempFolder& d, const char* name, mode_t mode = 0640) {
        Write(d / name, "old");
        ::chmod((d / name).c_str(), mode);
    };
    const Case cases[] = {
        {"missing file", [](const TempFolder& d) { return d / "new.bmp"; }, {"new.bmp [644] new"}},
        {"regular file",
         [&](const TempFolder& d) {
             file(d, "a.bmp");
             return d / "a.bmp";
         },
         {"a.bmp [640] new"}},
        {"link to a file",
         [&](const TempFolder& d) {
             file(d, "real.bmp");
             fs::create_symlink("real.bmp", d / "link.bmp");
             return d / "link.bmp";
         },
         {"link.bmp -> real.bmp", "real.bmp [640] new"}},
        {"chain of links through another folder",
         [&](const TempFolder& d) {
             d.MakeFolder("sub");
             file(d, "sub/real.bmp", 0604);
             fs::create_symlink("real.bmp", d / "sub/middle");
             fs::create_symlink("sub/middle", d / "top.bmp");
             return d / "top.bmp";
         },
         {"sub/", "sub/middle -> real.bmp", "sub/real.bmp [604] new", "top.bmp -> sub/middle"}},
        {"link to a folder on the way",
         [&](const TempFolder& d) {
             d.MakeFolder("sub");
             file(d, "sub/a.bmp");
             fs::create_directory_symlink("sub", d / "via");
             return d / "via/a.bmp";
         },
         {"sub/", "sub/a.bmp [640] new", "via -> sub"}},
        {"dangling link", [](const TempFolder& d) {
             fs::create_symlink("made.bmp", d / "link.bmp");
             return d / "link.bmp";
         },
         {"link.bmp -> made.bmp", "made.bmp [644] new"}},
        {"hard link",
         [&](const TempFolder& d) {
             file(d, "a.bmp");
             fs::create_hard_link(d / "a.bmp", d / "b.bmp");
             return d / "b.bmp";
         },
         {"a.bmp [640 x2] new", "b.bmp [640 x2] new"}},
        {"name as long as the system allows",
         [&](const TempFolder& d) {
             file(d, (std::string(251, 'n') + ".bmp").c_str());
             return d / (std::string(251, 'n') + ".bmp");
         },
         {std::string(251, 'n') + ".bmp [640] new"}},
        {"device", [](const TempFolder&) { return std::string("/dev/null"); }, {}},
        {"pipe nobody reads",
         [](const TempFolder& d) {
             ::mkfifo((d / "pipe").c_str(), 0600);
             return d / "pipe";
         },
         {"pipe|"},
         "No such device or address"},
        {"socket",
         [](const TempFolder& d) {
             MakeSocket(d / "sock");
             return d / "sock";
         },
         {"sock="},
         "No such device or address"},
        {"folder",
         [](const TempFolder& d) { return d.MakeFolder("pics.bmp"); },
         {"pics.bmp/"},
         "Is a directory"},
        {"loop of links",
         [](const TempFolder& d) {
             fs::create_symlink("b", d / "a");
             fs::create_symlink("a", d / "b");
             return d / "a";
         },
         {"a -> b", "b -> a"},
         "Too many levels of symbolic links"},
        {"missing folder", [](const TempFolder& d) { return d / "no/such.bmp"; }, {}, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TempFolder dir;
        const std::string path = c.make(dir);
        const std::string message =
            MessageOf<EFCreateError>([&] { WriteFileAtomically(path, "new", 3); });
        if (c.failure.empty()) EXPECT_EQ(message, "(no exception)");
        else EXPECT_EQ(message, "Cannot create file \"" + path + "\". " + c.failure);
        EXPECT_EQ(Listing(dir.Path()), c.after);
    }
    struct stat st;
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A replaced file is swapped whole: whoever has the old one open keeps reading it.
TEST_F(WriteFileTest, AReaderOfTheOldFileSeesItWhole) {
    TempFolder dir;
    Write(dir / "a.bmp", "old content");
    const int fd = ::open((dir / "a.bmp").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    WriteFileAtomically(dir / "a.bmp", "new", 3);
    char buffer[32] = {};
    EXPECT_EQ(::pread(fd, buffer, sizeof buffer, 0), 11);
    EXPECT_STREQ(buffer, "old content");
    ::close(fd);
    EXPECT_EQ(Slurp(dir / "a.bmp"), "new");
}

TEST_F(WriteFileTest, PipesGetTheBytes) {
    TempFolder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string big(300000, 'p');  // more than a pipe holds at once
    // The reader is there before the write begins (a pipe nobody reads is refused). Until the
    // writer comes the pipe reads as ended, so the reader reads until it has every byte.
    const int reader = ::open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto read = std::async(std::launch::async, [reader, wanted = big.size()] {
        std::string got;
        char buffer[4096];
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < wanted && std::chrono::steady_clock::now() < end) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<size_t>(n));
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::close(reader);
        return got;
    });
    WriteFileAtomically(dir / "pipe", big.data(), big.size());
    EXPECT_EQ(read.get(), big);
    EXPECT_EQ(Listing(dir.Path()), std::vector<std::string>{"pipe|"});

    // A pipe named through the process's own descriptors, as /dev/stdout names one.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    WriteFileAtomically("/proc/self/fd/" + std::to_string(ends[1]), "through", 7);
    ::close(ends[1]);
    char buffer[16] = {};
    EXPECT_EQ(::read(ends[0], buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "through");

    // A reader that leaves early makes a write error, not the end of the program.
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    EXPECT_THROW(WriteFileAtomically("/proc/self/fd/" + std::to_string(ends[1]), "x", 1), EWriteError);
    ::close(ends[1]);
}

// Runs f under a file size limit, so that a write fails half way.
void WithSizeLimit(rlim_t limit, const std::function<void()>& f) {
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto* previous = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    f();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
}

TEST_F(WriteFileTest, AFailedRewriteOfAFileWithTwoNamesLeavesBothAsTheyWere) {
    TempFolder dir;
    Write(dir / "a.bmp", "old");
    fs::create_hard_link(dir / "a.bmp", dir / "b.bmp");
    const std::string big(5000, 'b');
    WithSizeLimit(1000, [&] { EXPECT_THROW(WriteFileAtomically(dir / "a.bmp", big.data(), big.size()), EWriteError); });
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"a.bmp [644 x2] old", "b.bmp [644 x2] old"}));

    // A shorter content leaves no tail of the longer old one.
    Write(dir / "a.bmp", "a longer old content");
    WriteFileAtomically(dir / "b.bmp", "short", 5);
    EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"a.bmp [644 x2] short", "b.bmp [644 x2] short"}));
}

// Runs f as a user whom folder permissions stop: the test's own, or "nobody" under root. Gives f's
// result.
int AsOrdinaryUser(const TempFolder& dir, const std::function<int()>& f) {
    if (::geteuid() != 0) return f();
    constexpr uid_t kNobody = 65534;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
        if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return -1;
    if (::chown(dir.Path().c_str(), kNobody, kNobody) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        ::_exit(f());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a folder that takes no new file, a file the user may write is rewritten in place; a new
// file is refused; a file the user may not write is refused too.
TEST_F(WriteFileTest, AFolderThatTakesNoNewFile) {
    TempFolder dir;
    const std::string folder = dir.MakeFolder("ro");
    Write(folder + "/open.bmp", "old");
    ::chmod((folder + "/open.bmp").c_str(), 0666);
    Write(folder + "/closed.bmp", "old");
    ::chmod((folder + "/closed.bmp").c_str(), 0444);
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const int result = AsOrdinaryUser(dir, [&] {
        if (::chmod(folder.c_str(), 0555) != 0) return 10;
        int outcome = 0;
        try {
            WriteFileAtomically(folder + "/open.bmp", "new", 3);
        } catch (const Exception&) {
            outcome |= 1;
        }
        for (const char* refused : {"/closed.bmp", "/new.bmp"}) {
            const std::string path = folder + refused;
            if (MessageOf<EFCreateError>([&] { WriteFileAtomically(path, "new", 3); }) !=
                "Cannot create file \"" + path + "\". Permission denied")
                outcome |= 2;
        }
        ::chmod(folder.c_str(), 0755);
        return outcome;
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"closed.bmp [444] old", "open.bmp [666] new"}));
}

}  // namespace
}  // namespace glim
