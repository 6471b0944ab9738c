// The Linux platform layer: the URL opener's argument list and the reaping
// of its children, the release number from "lsb_release -r", the machine id
// as the file holds it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "data/data.h"
#include "foundation/memory_manager.h"
#include "platform/platform.h"

namespace {

// Started as the fake opener (ZV_URL_OPENER is this program), the process
// writes the arguments it got, NUL-separated, to the named file and ends.
struct FakeOpener {
    FakeOpener() {
        const char* out = getenv("ZV_TEST_OPENER_OUT");
        if (!out) return;
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string args((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(out, std::ios::binary) << args;
        _exit(0);
    }
} g_fakeOpener;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::string TempDir() {
    char pattern[] = "/tmp/zv-dialog-layer-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

TEST(LinuxLayer, TheOpenerGetsTheUrlTwiceWithoutAShellAndLeavesNoZombie) {
    const std::string dir = TempDir();
    const std::string out = dir + "/argv";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    setenv("ZV_URL_OPENER", self, 1);
    setenv("ZV_TEST_OPENER_OUT", out.c_str(), 1);

    const std::string url = "https://example.com/a b;$(touch x)";
    EXPECT_EQ(Platform_OpenURL(url.c_str()), 0);
    EXPECT_EQ(Platform_OpenURL("-rf"), 0);  // never handed over
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Platform_PendingChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        Platform_ReapChildren();
    }
    EXPECT_EQ(Platform_PendingChildren(), 0u);
    EXPECT_EQ(ReadAll(out), url + '\0' + url + '\0');
    // Reaped: nothing is left to wait for.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);

    // A missing opener: one line, no child.
    setenv("ZV_URL_OPENER", "/nonexistent/opener", 1);
    EXPECT_EQ(Platform_OpenURL("https://example.com"), 0);
    EXPECT_EQ(Platform_PendingChildren(), 0u);
    unsetenv("ZV_URL_OPENER");
    unsetenv("ZV_TEST_OPENER_OUT");
}

TEST(LinuxLayer, TheReleaseNumberIsReadFromTheLastLine) {
    struct {
        const char* text;
        double value;
    } cases[] = {
        {"Release:\t20.04\n", 20.04},
        {"No LSB modules are available.\nRelease:\t22.10\n", 22.10},
        {"Release:\tn/a\n", 0},
        {"", 0},
        {"Release:\t12\n\n", 0},  // the last line read is the empty one
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Platform_ParseReleaseNumber(c.text), c.value) << c.text;

    // Without the command on PATH: -1.
    const char* path = getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(Platform_GetOSVersion(), -1);
    setenv("PATH", saved.c_str(), 1);
}

TEST(LinuxLayer, TheDeviceIdKeepsTheFileBytes) {
    const std::string dir = TempDir();
    const std::string second = dir + "/machine-id";
    std::ofstream(second, std::ios::binary) << "0123abcd\n";
    Platform_SetMachineIdPaths((dir + "/missing").c_str(), second.c_str());
    char* id = nullptr;
    OS_GetDeviceId(&id);
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "0123abcd\n");
    ZV_FREE(id);

    Platform_SetMachineIdPaths((dir + "/missing").c_str(), (dir + "/missing2").c_str());
    OS_GetDeviceId(&id);
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "NOT YET SUPPORTED");
    ZV_FREE(id);
    Platform_SetMachineIdPaths(nullptr, nullptr);
}

TEST(LinuxLayer, FixedAnswersAndTheLanguageOfTheLocale) {
    EXPECT_STREQ(Platform_GetPlayerName(), "player");
    EXPECT_STREQ(Platform_GetRegion(), "us");
    EXPECT_GT(OS_GetDPIX(), 0.0f);
    EXPECT_GT(OS_GetDPIY(), 0.0f);
    setenv("LC_ALL", "C", 1);
    EXPECT_STREQ(Platform_GetLanguage(), "C");
    setenv("LC_ALL", "xx_NOWHERE.bogus", 1);  // cannot be set
    EXPECT_STREQ(Platform_GetLanguage(), "en");
    unsetenv("LC_ALL");
}

}  // namespace
