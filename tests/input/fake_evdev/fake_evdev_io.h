// The back end's system calls served from 32 pretend nodes
// ("/dev/input/event0".."31"): a test fills the nodes, installs the table,
// and counts what stays open.
#pragma once
#include <fcntl.h>

#include <cstdio>
#include <cstring>

#include "input/gamepad_linux.h"
#include "fake_evdev_device.h"

namespace fake_evdev {

// Gives the back end a table of system calls that act on an array of pretend nodes. A descriptor
// is the node number plus 500, so node 2 opens as 502 and the later calls find it by subtraction.
// Each node has a single open flag: a second Open returns the same descriptor, and one Close ends
// both. Install zeroes the nodes, so a test fills them after it, not before.
constexpr int kFdBase = 500;

inline fake_evdev_device g_nodes[EVDEV_SLOT_COUNT];
inline bool g_open[EVDEV_SLOT_COUNT];
// Counts successful opens since Install and does not fall on Close; OpenCount tells what is open
// now.
inline int g_opens = 0;

inline int NodeOfPath(const char* path) {
    static const char kPrefix[] = "/dev/input/event";
    if (path == nullptr || strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return -1;
    const char* digits = path + sizeof kPrefix - 1;
    int n = 0, count = 0;
    // Stops after three digits, which keeps n small; a fourth digit is then still unread and fails
    // the end check below.
    for (; *digits >= '0' && *digits <= '9' && count < 3; ++digits, ++count) n = n * 10 + (*digits - '0');
    return count > 0 && *digits == '\0' && n < EVDEV_SLOT_COUNT ? n : -1;
}
inline fake_evdev_device* NodeOfFd(int fd) {
    const int n = fd - kFdBase;
    return n >= 0 && n < EVDEV_SLOT_COUNT && g_open[n] ? &g_nodes[n] : nullptr;
}

inline int Open(const char* path, int) {
    const int n = NodeOfPath(path);
    if (n < 0 || !g_nodes[n].present) {
        errno = ENOENT;
        return -1;
    }
    g_open[n] = true;
    ++g_opens;
    return kFdBase + n;
}
inline int Fcntl(int fd, int command, int) {
    if (NodeOfFd(fd) == nullptr) return -1;
    return command == F_GETFL ? O_RDONLY : 0;
}
inline int Ioctl(int fd, unsigned long request, void* argument) {
    fake_evdev_device* d = NodeOfFd(fd);
    if (d == nullptr) {
        errno = EBADF;
        return -1;
    }
    return fake_evdev_ioctl(d, request, argument);
}
inline ssize_t Read(int fd, void* buffer, size_t size) {
    fake_evdev_device* d = NodeOfFd(fd);
    if (d == nullptr) {
        errno = EBADF;
        return -1;
    }
    return fake_evdev_read(d, buffer, size);
}
inline int Access(const char* path, int) {
    const int n = NodeOfPath(path);
    // Goes by the path alone, so a node answers whether or not it is open.
    return n >= 0 && g_nodes[n].present ? 0 : -1;
}
inline int Close(int fd) {
    const int n = fd - kFdBase;
    if (n < 0 || n >= EVDEV_SLOT_COUNT || !g_open[n]) return -1;
    g_open[n] = false;
    return 0;
}

inline const EvdevIo kIo = {Open, Fcntl, Ioctl, Read, Access, Close};

// Every node absent and closed, and the table installed.
inline void Install() {
    memset(g_nodes, 0, sizeof g_nodes);
    memset(g_open, 0, sizeof g_open);
    g_opens = 0;
    GamepadLinux_SetIo(&kIo);
}
inline int OpenCount() {
    int n = 0;
    for (bool b : g_open) n += b;
    return n;
}

}  // namespace fake_evdev
