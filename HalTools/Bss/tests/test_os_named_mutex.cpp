// Named mutexes between processes: exclusion, release when the holder dies, refusal of
// names that would leave the runtime folder.
#include "Bss_Os/BSS_OS_NamedMutex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A private runtime folder for the test's lock files.
struct RuntimeF : ::testing::Test {
    std::string dir;
    RuntimeF() {
        std::string tmpl = "/tmp/bssmutexXXXXXX";
        // On failure dir stays empty; otherwise tmpl now holds the generated name.
        dir = ::mkdtemp(tmpl.data()) ? tmpl : "";
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~RuntimeF() override {
        ::unsetenv("XDG_RUNTIME_DIR");
        std::error_code ec;
        // The error_code form reports failure without throwing, which a destructor must not do.
        std::filesystem::remove_all(dir, ec);
    }
};

}  // namespace

TEST_F(RuntimeF, AnotherProcessWaitsUntilTheHolderUnlocks) {
    BSS::OS::NamedMutexC m("TestMutex");
    ASSERT_TRUE(m.Lock());
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BSS::OS::NamedMutexC c("TestMutex");
        bool ok = c.Lock();   // waits for the parent
        char b = ok ? 'L' : 'F';
        ::_exit(::write(out[1], &b, 1) == 1 ? 0 : 1);
    }
    ::usleep(50000);
    char b = 0;
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    // The pause gave the child time to reach Lock. With nothing written, the non-blocking read
    // fails with -1; it does not return 0 for end of file, because the child still holds the write
    // end open.
    EXPECT_EQ(::read(out[0], &b, 1), -1);   // the child still waits
    ::fcntl(out[0], F_SETFL, 0);
    m.Unlock();
    // The pipe blocks again, so this read waits for the byte the child sends once it has the lock.
    ASSERT_EQ(::read(out[0], &b, 1), 1);
    EXPECT_EQ(b, 'L');
    ::waitpid(child, nullptr, 0);
    ::close(out[0]);
}

TEST_F(RuntimeF, AHolderThatDiesFreesTheMutex) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BSS::OS::NamedMutexC c("Abandoned");
        // Exit code 1 tells a failed Lock from the intended death while holding it. _exit runs no
        // destructors, so c cannot release the mutex itself.
        if (!c.Lock()) ::_exit(1);
        ::_exit(0);   // no unlock
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    BSS::OS::NamedMutexGuardC g("Abandoned");
    EXPECT_TRUE(g.Ok());
}

TEST_F(RuntimeF, NamesThatAreNotPlainAreRefused) {
    for (const char* bad : {"", "..", "a/b", "a\\b"}) {
        BSS::OS::NamedMutexC m(bad);
        EXPECT_FALSE(m.Lock()) << bad;
        EXPECT_TRUE(m.Path().empty());
    }
    // The path is known without locking.
    BSS::OS::NamedMutexC m("Plain");
    EXPECT_EQ(m.Path(), dir + "/tabrix/Plain.lock");
}
