// Starts the tests' Python HTTP server on 127.0.0.1 (a free port) and stops
// it when the object goes; the server also ends when its stdin closes.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class HttpTestServer {
public:
    explicit HttpTestServer(const std::string& script) {
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execlp("python3", "python3", script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        FILE* f = fdopen(out[0], "r");
        if (f) {
            char line[32] = {0};
            if (fgets(line, sizeof line, f)) m_port = atoi(line);
            fclose(f);
        }
    }
    ~HttpTestServer() {
        if (m_stdin >= 0) close(m_stdin);
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int Port() const { return m_port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
};

// The server script beside the tests' sources.
inline std::string HttpTestServerScript() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/http_test_server.py";
}
