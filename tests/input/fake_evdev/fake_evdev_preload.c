/* A preload library that serves pretend event devices to an unchanged
 * runner: "/dev/input/event<N>" for each N listed in ZV_FAKE_EVDEV_NODES
 * (comma-separated) is the tests' wired pad, every other event node is
 * absent, and all other paths and descriptors go to the C library.
 *
 * ZV_FAKE_EVDEV_EVENTS lists events as "round:type:code:value" separated by
 * ";": an event of round R is delivered, followed by a report marker, in the
 * (R+1)-th poll of the node (a poll ends with the read that finds nothing). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "fake_evdev_device.h"

#define NODES 32
#define SCRIPT_MAX 64

typedef struct {
    int round, type, code, value;
} scripted_event;

static fake_evdev_device g_nodes[NODES];
static int g_fd_node[4096]; /* descriptor -> node + 1 */
static int g_applied[NODES];
static scripted_event g_script[SCRIPT_MAX];
static int g_script_count = 0;
static int g_ready = 0;

static int (*real_open)(const char*, int, ...);
static int (*real_close)(int);
static ssize_t (*real_read)(int, void*, size_t);
static int (*real_ioctl)(int, unsigned long, ...);
static int (*real_access)(const char*, int);

static void setup(void) {
    const char* nodes;
    const char* events;
    const char* id;
    int i, bus, vendor, product, version;
    if (g_ready) return;
    g_ready = 1;
    real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    real_read = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    real_access = (int (*)(const char*, int))dlsym(RTLD_NEXT, "access");
    for (i = 0; i < NODES; ++i) g_applied[i] = -1;
    nodes = getenv("ZV_FAKE_EVDEV_NODES");
    while (nodes && *nodes) {
        char* end;
        long n = strtol(nodes, &end, 10);
        if (end == nodes) break;
        if (n >= 0 && n < NODES) fake_evdev_make_pad(&g_nodes[n]);
        nodes = *end == ',' ? end + 1 : end;
        if (*end != ',') break;
    }
    /* "bus:vendor:product:version" gives the served pads another id. */
    id = getenv("ZV_FAKE_EVDEV_ID");
    if (id && sscanf(id, "%i:%i:%i:%i", &bus, &vendor, &product, &version) == 4) {
        for (i = 0; i < NODES; ++i) {
            g_nodes[i].id.bustype = (unsigned short)bus;
            g_nodes[i].id.vendor = (unsigned short)vendor;
            g_nodes[i].id.product = (unsigned short)product;
            g_nodes[i].id.version = (unsigned short)version;
        }
    }
    events = getenv("ZV_FAKE_EVDEV_EVENTS");
    while (events && *events && g_script_count < SCRIPT_MAX) {
        scripted_event e;
        int used = 0;
        if (sscanf(events, "%d:%d:%d:%d%n", &e.round, &e.type, &e.code, &e.value, &used) != 4) break;
        g_script[g_script_count++] = e;
        events += used;
        if (*events == ';') ++events;
    }
}

/* The node number of a served event-node path, -2 for another event node,
 * -1 for any other path. */
static int node_of_path(const char* path) {
    int n = -1;
    char tail = 0;
    if (path == NULL || strncmp(path, "/dev/input/event", 16) != 0) return -1;
    if (sscanf(path + 16, "%d%c", &n, &tail) != 1 || n < 0 || n >= NODES || !g_nodes[n].present) return -2;
    return n;
}

static fake_evdev_device* node_of_fd(int fd, int* index) {
    if (fd < 0 || fd >= 4096 || g_fd_node[fd] == 0) return NULL;
    if (index) *index = g_fd_node[fd] - 1;
    return &g_nodes[g_fd_node[fd] - 1];
}

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    int n, fd;
    setup();
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    n = node_of_path(path);
    if (n == -1) return real_open(path, flags, mode);
    if (n == -2) {
        errno = ENOENT;
        return -1;
    }
    fd = real_open("/dev/null", O_RDONLY);
    if (fd >= 0 && fd < 4096) g_fd_node[fd] = n + 1;
    return fd;
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return open(path, flags, mode);
}

int access(const char* path, int mode) {
    int n;
    setup();
    n = node_of_path(path);
    if (n == -1) return real_access(path, mode);
    if (n == -2) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}

int close(int fd) {
    setup();
    if (fd >= 0 && fd < 4096) g_fd_node[fd] = 0;
    return real_close(fd);
}

ssize_t read(int fd, void* buffer, size_t size) {
    int index = 0;
    fake_evdev_device* d;
    setup();
    d = node_of_fd(fd, &index);
    if (d == NULL) return real_read(fd, buffer, size);
    if (d->queue_length == d->queue_read && g_applied[index] != d->rounds) {
        int i, any = 0;
        g_applied[index] = d->rounds;
        for (i = 0; i < g_script_count; ++i) {
            if (g_script[i].round != d->rounds) continue;
            fake_evdev_push(d, g_script[i].type, g_script[i].code, g_script[i].value);
            any = 1;
        }
        if (any) fake_evdev_push(d, EV_SYN, SYN_REPORT, 0);
    }
    return fake_evdev_read(d, buffer, size);
}

int ioctl(int fd, unsigned long request, ...) {
    void* argument;
    fake_evdev_device* d;
    va_list ap;
    va_start(ap, request);
    argument = va_arg(ap, void*);
    va_end(ap);
    setup();
    d = node_of_fd(fd, NULL);
    if (d == NULL) return real_ioctl(fd, request, argument);
    return fake_evdev_ioctl(d, request, argument);
}
