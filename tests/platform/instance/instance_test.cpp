#include "platform/instance/instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/main_window.h"
#include "fixtures/audio_fixtures.h"

namespace tl::instance {
namespace {

namespace fs = std::filesystem;

// A stand-in for the GUI thread: runs dispatched calls in order.
class Loop {
public:
    Loop() : thread_([this] { Run(); }) {}
    ~Loop() {
        {
            std::lock_guard<std::mutex> l(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void Post(std::function<void()> f) {
        {
            std::lock_guard<std::mutex> l(m_);
            q_.push_back(std::move(f));
        }
        cv_.notify_all();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [&] { return done_ || !q_.empty(); });
            if (q_.empty()) return;
            auto f = std::move(q_.front());
            q_.pop_front();
            l.unlock();
            f();
            l.lock();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool done_ = false;
    std::thread thread_;
};

struct Received {
    std::mutex m;
    std::vector<std::pair<uint32_t, std::string>> items;
    std::vector<std::pair<uint32_t, std::string>> Get() {
        std::lock_guard<std::mutex> l(m);
        return items;
    }
};

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = PrepareRuntimeFolder(dir.Path(), ::geteuid());
        ASSERT_EQ(folder, dir.Path() + "/tunelark");
    }
    void Listen() {
        server = InstanceServer::Start(
            folder, [this](std::function<void()> f) { loop.Post(std::move(f)); },
            [this](uint32_t dwData, const std::vector<uint8_t>& payload) {
                std::lock_guard<std::mutex> l(received.m);
                received.items.emplace_back(dwData, Utf8FromUtf16Le(payload.data(), payload.size()));
                return 1;
            });
        ASSERT_NE(server, nullptr);
    }
    // Connects without any check and sends raw bytes; returns the fd.
    int Raw(const std::string& bytes) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s/%s", folder.c_str(), kSocketName);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
        }
        return fd;
    }
    static std::string Header(uint32_t dwData, uint32_t size) {
        std::string h(8, '\0');
        for (int i = 0; i < 4; ++i) {
            h[i] = char(dwData >> (8 * i));
            h[4 + i] = char(size >> (8 * i));
        }
        return h;
    }

    test::TempDir dir;
    std::string folder;
    Received received;
    Loop loop;
    std::unique_ptr<InstanceServer> server;
};

TEST_F(InstanceTest, FolderIsPrivateAndUnsafeFoldersAreRefused) {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // An existing folder with group/other access loses it.
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(PrepareRuntimeFolder(dir.Path(), ::geteuid()), folder);
    ::stat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A symbolic link in its place is not used: the /tmp fallback is.
    test::TempDir other;
    fs::create_directory(other.File("real"));
    fs::create_directory_symlink(other.File("real"), other.File("tunelark"));
    const std::string fallback = "/tmp/tunelark-" + std::to_string(::geteuid());
    EXPECT_EQ(PrepareRuntimeFolder(other.Path(), ::geteuid()), fallback);
    // Relative or missing runtime folders also fall back.
    EXPECT_EQ(PrepareRuntimeFolder("relative/dir", ::geteuid()), fallback);
    EXPECT_EQ(PrepareRuntimeFolder(dir.File("missing"), ::geteuid()), fallback);
}

TEST_F(InstanceTest, LockIsExclusiveUntilReleased) {
    std::unique_ptr<InstanceLock> first, second;
    EXPECT_EQ(InstanceLock::TryAcquire(folder, first), InstanceLock::Result::Acquired);
    EXPECT_EQ(InstanceLock::TryAcquire(folder, second), InstanceLock::Result::HeldElsewhere);
    EXPECT_EQ(second, nullptr);
    first.reset();
    EXPECT_EQ(InstanceLock::TryAcquire(folder, second), InstanceLock::Result::Acquired);
    EXPECT_EQ(InstanceLock::TryAcquire("", first), InstanceLock::Result::Failed);
}

TEST_F(InstanceTest, MessagesAreHandledInOrderAndAnswered) {
    EXPECT_EQ(SendCopyData(folder, 1, Utf16LeBytes("/a")), -1);  // nobody listens yet
    Listen();
    EXPECT_EQ(SendCopyData(folder, 1, Utf16LeBytes("/music/ä.mp3")), 1);
    EXPECT_EQ(SendCopyData(folder, 2, Utf16LeBytes("/music/b.mp3")), 1);
    EXPECT_EQ(SendCopyData(folder, 7, Utf16LeBytes("/music/c.mp3")), 0);  // answered, not handled
    EXPECT_EQ(received.Get(), (std::vector<std::pair<uint32_t, std::string>>{
                                  {1, "/music/ä.mp3"}, {2, "/music/b.mp3"}}));
}

TEST_F(InstanceTest, TruncatedOversizedAndSilentPeersAreDropped) {
    Listen();
    const std::string path = std::string(reinterpret_cast<const char*>(Utf16LeBytes("/x").data()), 6);
    int truncated = Raw(Header(1, 100) + path);  // 6 of 100 bytes, then gone
    ::close(truncated);
    int huge = Raw(Header(1, kMaxPayloadBytes + 1));
    char c;
    EXPECT_EQ(::recv(huge, &c, 1, 0), 0);  // closed without an answer
    ::close(huge);
    int silent = Raw("");  // connects and says nothing: bounded by the read time-out
    EXPECT_EQ(SendCopyData(folder, 1, Utf16LeBytes("/after")), 1);
    ::close(silent);
    EXPECT_EQ(received.Get(), (std::vector<std::pair<uint32_t, std::string>>{{1, "/after"}}));
}

TEST_F(InstanceTest, PeersOfAnotherUserAreRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    ::chmod(dir.Path().c_str(), 0711);  // let the other user reach the socket
    ::chmod(folder.c_str(), 0777);
    Listen();
    ::chmod((folder + "/" + kSocketName).c_str(), 0777);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(2);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s/%s", folder.c_str(), kSocketName);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(3);
        const std::string msg = Header(1, 6) + std::string("/\0x\0\0\0", 6);
        [[maybe_unused]] ssize_t n = ::send(fd, msg.data(), msg.size(), MSG_NOSIGNAL);
        char c;
        _exit(::recv(fd, &c, 1, 0) <= 0 ? 0 : 1);  // closed (or reset) unanswered
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(received.Get().empty());
}

// ---- a real second process ----

class SecondStartTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        // A copy of the peer in its own folder, so its settings file is ours.
        const char* bin = std::getenv("TL_BINARY_DIR");
        ASSERT_NE(bin, nullptr);
        peer = exeDir.File("instance_peer");
        fs::copy_file(std::string(bin) + "/tests/instance_peer", peer);
        ASSERT_EQ(InstanceLock::TryAcquire(folder, lock), InstanceLock::Result::Acquired);
        for (const char* n : {"a.mp3", "b.mp3"}) std::ofstream(files.File(n)) << "x";
    }
    int Start(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), peer);
        return test::RunTool(args, out);
    }
    test::TempDir exeDir, files;
    std::string peer;
    std::unique_ptr<InstanceLock> lock;
};

TEST_F(SecondStartTest, SendsExistingFilesOneThenTwoAndExits) {
    Listen();
    EXPECT_EQ(Start({files.File("a.mp3"), "/no/such.mp3", files.File("b.mp3")}), 0);
    EXPECT_EQ(received.Get(), (std::vector<std::pair<uint32_t, std::string>>{
                                  {1, files.File("a.mp3")}, {2, files.File("b.mp3")}}));
}

TEST_F(SecondStartTest, WithoutFiles) {
    Listen();
    EXPECT_EQ(Start({}), 0);  // exits quietly
    EXPECT_TRUE(received.Get().empty());
    std::ofstream(exeDir.File("Tunelark.ini")) << "[Playback]\nAllowMultipleInstances=1\n";
    EXPECT_EQ(Start({}), 3);  // opens another window
    EXPECT_EQ(Start({files.File("a.mp3")}), 0);  // a file still goes to the running one
    EXPECT_EQ(received.Get().size(), 1u);
}

TEST_F(SecondStartTest, RunningInstanceWithoutWindowMeansANormalStart) {
    std::string out;
    EXPECT_EQ(Start({files.File("a.mp3")}, &out), 3);  // after waiting for it in vain
    EXPECT_EQ(out, files.File("a.mp3") + "\n");
}

TEST_F(SecondStartTest, RelativePathsArriveAbsolute) {
    Listen();
    std::string out;
    const std::string cmd = "cd '" + files.Path() + "' && exec '" + peer + "' a.mp3 ./b.mp3 missing.mp3";
    EXPECT_EQ(test::RunTool({"sh", "-c", cmd}, &out), 0);
    EXPECT_EQ(received.Get(), (std::vector<std::pair<uint32_t, std::string>>{
                                  {1, files.File("a.mp3")}, {2, files.File("b.mp3")}}));
}

TEST_F(SecondStartTest, NamesInAnotherEncodingArriveWithTheirBytes) {
    Listen();
    const std::string latin1 = files.File("Caf\xE9.mp3");
    std::ofstream(latin1) << "x";
    EXPECT_EQ(Start({latin1}), 0);
    EXPECT_EQ(received.Get(), (std::vector<std::pair<uint32_t, std::string>>{{1, latin1}}));
}

// ---- two starts at the same moment ----

class SimultaneousStartTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
        const char* bin = std::getenv("TL_BINARY_DIR");
        ASSERT_NE(bin, nullptr);
        peer = exeDir.File("instance_peer");
        fs::copy_file(std::string(bin) + "/tests/instance_peer", peer);
        std::ofstream(files.File("b.mp3")) << "x";
    }
    // Starts the peer with b.mp3 on a thread; Wait() gives its exit code.
    void Launch() {
        runner = std::thread([this] { code = test::RunTool({peer, files.File("b.mp3")}, &out); });
    }
    int Wait() {
        runner.join();
        return code;
    }
    test::TempDir exeDir, files;
    std::string peer, out;
    std::thread runner;
    int code = -1;
};

// The winner took the lock and bound its socket in one step, but its
// window is not up yet: the other start waits and hands its file over
// instead of opening a second window.
TEST_F(SimultaneousStartTest, TheLoserHandsOverToAnInstanceStillStarting) {
    std::unique_ptr<InstanceLock> lock;
    ASSERT_EQ(InstanceLock::TryAcquireAndListen(folder, lock), InstanceLock::Result::Acquired);
    Launch();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the winner loads its settings...
    server = InstanceServer::Start(
        *lock, [this](std::function<void()> f) { loop.Post(std::move(f)); },
        [this](uint32_t dwData, const std::vector<uint8_t>& payload) {
            std::lock_guard<std::mutex> l(received.m);
            received.items.emplace_back(dwData, Utf8FromUtf16Le(payload.data(), payload.size()));
            return 1;
        });
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(received.Get(), (std::vector<std::pair<uint32_t, std::string>>{{1, files.File("b.mp3")}}));
}

// An instance that is ending answers 0 (its window is gone) and then lets
// its lock go: the file is not lost to it, the start becomes the instance.
TEST_F(SimultaneousStartTest, AStartDuringTheEndOfTheInstanceBecomesTheInstance) {
    std::unique_ptr<InstanceLock> lock;
    ASSERT_EQ(InstanceLock::TryAcquireAndListen(folder, lock), InstanceLock::Result::Acquired);
    std::atomic<int> asked{0};
    server = InstanceServer::Start(
        *lock, [this](std::function<void()> f) { loop.Post(std::move(f)); },
        [&](uint32_t, const std::vector<uint8_t>&) {
            ++asked;
            return 0;
        });
    ASSERT_NE(server, nullptr);
    Launch();
    for (int i = 0; i < 200 && asked.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.reset();  // stops taking files, saves...
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.reset();    // ...and exits
    EXPECT_EQ(Wait(), 3);
    EXPECT_EQ(out, files.File("b.mp3") + "\n");
    EXPECT_GE(asked.load(), 1);
}

// Three starts at once with no instance running: exactly one becomes the
// instance, the two others hand their files to it.
TEST_F(SimultaneousStartTest, OfThreeStartsOneIsTheInstance) {
    // A start that takes the lock waits a moment before it serves, as the
    // program does while it builds its window.
    const char* bin = std::getenv("TL_BINARY_DIR");
    const std::string holder = exeDir.File("instance_holder");
    fs::copy_file(std::string(bin) + "/tests/instance_holder", holder);
    for (const char* n : {"1.mp3", "2.mp3", "3.mp3"}) std::ofstream(files.File(n)) << "x";
    std::vector<std::thread> starts;
    std::vector<int> codes(3, -1);
    std::vector<std::string> outs(3);
    for (int i = 0; i < 3; ++i) {
        starts.emplace_back([&, i] {
            codes[i] = test::RunTool({holder, files.File(std::to_string(i + 1) + ".mp3")}, &outs[i]);
        });
    }
    for (std::thread& t : starts) t.join();
    int instances = 0;
    std::string received;
    for (int i = 0; i < 3; ++i) {
        if (codes[i] == 3) {
            ++instances;
            received = outs[i];
        } else {
            EXPECT_EQ(codes[i], 0) << "start " << i;
        }
    }
    EXPECT_EQ(instances, 1);
    // The instance's own file, then the two handed over, in any order.
    for (const char* n : {"1.mp3", "2.mp3", "3.mp3"}) EXPECT_NE(received.find(files.File(n)), std::string::npos) << received;
}

}  // namespace
}  // namespace tl::instance
