// Two ways for a test to stand behind the GL table:
// - GLTestContext: a real GL context (Mesa under Xvfb) on a hidden window,
//   with the table loaded, for tests that read pixels back;
// - GLRecorder: every table entry replaced by a fake that records the call
//   as text ("glEnable(3042)") and answers zero, for tests of which calls
//   are made. Entries a test sets after installing keep the test's fake.
#pragma once
#include <string>
#include <vector>

#include "gfx/gl_api.h"

class GLTestContext {
public:
    // Opens $DISPLAY and makes a width x height double-buffered context
    // current. Ok() tells whether it worked (no display: false).
    GLTestContext(int width = 64, int height = 64);
    ~GLTestContext();
    GLTestContext(const GLTestContext&) = delete;
    GLTestContext& operator=(const GLTestContext&) = delete;
    bool Ok() const { return m_ok; }
    const std::string& Error() const { return m_error; }
    // Reads the back buffer's pixel at (x, y), y counted from the top, as
    // 0xAABBGGRR.
    unsigned Pixel(int x, int y) const;

private:
    bool m_ok = false;
    std::string m_error;
    int m_width, m_height;
    void* m_display = nullptr;
    unsigned long m_window = 0;
    void* m_context = nullptr;
};

class GLRecorder {
public:
    // Saves the table and installs the recording fakes.
    GLRecorder();
    // Puts the saved table back.
    ~GLRecorder();
    GLRecorder(const GLRecorder&) = delete;
    GLRecorder& operator=(const GLRecorder&) = delete;

    const std::vector<std::string>& Calls() const;
    void Clear();
    // How many recorded calls start with the given text ("glDrawArrays").
    int Count(const std::string& prefix) const;
    // The recorded calls, one per line.
    std::string Text() const;

private:
    GLApi m_saved;
};
