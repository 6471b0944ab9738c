// A private X server for one test program. Tests that send real X input, or
// read the focus, the pointer or where windows are, cannot share a server
// with other programs opening windows at the same time. Including this
// header registers a gtest environment that, before the first test, starts
// its own virtual X server on a free display (the server picks it and
// reports it on a pipe), waits until the server accepts connections, and
// points DISPLAY at it, so that the runners the tests start inherit it; the
// server ends with the program (also when the program dies: the server is
// told to stop when its parent does).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace zvtest {

class PrivateDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0) << "pipe: " << std::strerror(errno);
        const pid_t parent = getpid();
        m_server = fork();
        ASSERT_GE(m_server, 0) << "fork: " << std::strerror(errno);
        if (m_server == 0) {
            // The server stops with the test program, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            close(pipeFds[0]);
            const int quiet = open("/dev/null", O_RDWR);
            if (quiet >= 0) {
                dup2(quiet, 0);
                dup2(quiet, 1);
                dup2(quiet, 2);
            }
            // The write end stays open across exec: the server writes its
            // display number there once it listens.
            const int fd = fcntl(pipeFds[1], F_DUPFD, 10);
            if (fd < 0) _exit(127);
            const std::string fdText = std::to_string(fd);
            execlp("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                   "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        const std::string number = ReadNumber(pipeFds[0]);
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (is it installed?)";
        ASSERT_TRUE(WaitForSocket(number)) << "Xvfb on :" << number << " accepts no connections";
        m_display = ":" + number;
        setenv("DISPLAY", m_display.c_str(), 1);
    }

    void TearDown() override {
        if (m_server <= 0) return;
        kill(m_server, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(m_server, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(m_server, SIGKILL);
                waitpid(m_server, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        m_server = -1;
    }

private:
    // The display number the server reports, or "" when it reports none
    // within the bounded wait (or exits first).
    static std::string ReadNumber(int fd) {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p = {fd, POLLIN, 0};
            const int ready = poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR) return "";
            if (ready <= 0) continue;
            char c = 0;
            const ssize_t n = read(fd, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return "";  // the server closed the pipe: it failed
            if (c == '\n') return text;
            if (c < '0' || c > '9' || text.size() > 8) return "";
            text += c;
        }
        return "";
    }

    // True once the server's local socket takes a connection.
    static bool WaitForSocket(const std::string& number) {
        const std::string path = "/tmp/.X11-unix/X" + number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s < 0) return false;
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            const bool connected = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(s);
            if (connected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    pid_t m_server = -1;
    std::string m_display;
};

// Registered once per program, before main runs the tests.
inline ::testing::Environment* const kPrivateDisplay = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

}  // namespace zvtest
