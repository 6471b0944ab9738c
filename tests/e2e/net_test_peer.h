// Starts one of the network tests' Python peers (net_test_peer.py) on
// 127.0.0.1 and stops it: the first line it prints is its port; Finish
// collects the rest of what it printed, waiting a bounded time for it to end.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

class NetTestPeer {
public:
    explicit NetTestPeer(const std::vector<std::string>& args) {
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        std::string here = __FILE__;
        const std::string script = here.substr(0, here.rfind('/')) + "/net_test_peer.py";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("python3"));
            argv.push_back(const_cast<char*>(script.c_str()));
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            // The system's interpreter holds the distribution's websockets.
            if (access("/usr/bin/python3", X_OK) == 0) execv("/usr/bin/python3", argv.data());
            execvp("python3", argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_out = out[0];
        const std::string first = ReadLine(10000);
        m_port = atoi(first.c_str());
    }
    ~NetTestPeer() {
        Stop();
        if (m_out >= 0) close(m_out);
    }
    NetTestPeer(const NetTestPeer&) = delete;
    NetTestPeer& operator=(const NetTestPeer&) = delete;

    int Port() const { return m_port; }

    // Waits (at most the limit) for the peer to end on its own, then stops it
    // and gives everything it printed after its port.
    std::string Finish(int limitMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (m_out >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) break;
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char b[4096];
            const ssize_t n = read(m_out, b, sizeof b);
            if (n <= 0) break;
            m_text.append(b, static_cast<size_t>(n));
        }
        Stop();
        return m_text;
    }

private:
    std::string ReadLine(int limitMs) {
        std::string line;
        for (int waited = 0; waited < limitMs; waited += 50) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(m_out, &c, 1) != 1) break;
            if (c == '\n') break;
            line += c;
        }
        return line;
    }
    void Stop() {
        if (m_stdin >= 0) close(m_stdin);
        m_stdin = -1;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_out = -1;
    int m_port = 0;
    std::string m_text;
};
