/* Makes a real wired pad through /dev/uinput: bus 3, 045e:028e version
 * 0x0114, eleven buttons, sticks, triggers and one hat, with button A held.
 * Prints the event node ("event<N>") once the kernel made it, then keeps the
 * pad until its standard input closes. Exit status 77: /dev/uinput cannot
 * be opened for writing. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <linux/uinput.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

/* Builds an input device in a fixed order: keys and axes are declared first, then identity and
   name are set, and only then is the device created, since the kernel takes its capabilities at
   creation. After that the program finds the event node in sysfs, sends the button press through
   emit and blocks on standard input until it may destroy the device. A failed event write is
   reported but does not stop the program. */
static void emit(int fd, int type, int code, int value) {
    struct input_event e;
    memset(&e, 0, sizeof e);
    e.type = (unsigned short)type;
    e.code = (unsigned short)code;
    e.value = value;
    if (write(fd, &e, sizeof e) != (ssize_t)sizeof e) perror("uinput write");
}

/* Declares one absolute axis and its range; the zeroed struct leaves the initial value and
   resolution at 0. */
static void axis(int fd, int code, int minimum, int maximum, int fuzz, int flat) {
    struct uinput_abs_setup setup;
    memset(&setup, 0, sizeof setup);
    setup.code = (unsigned short)code;
    setup.absinfo.minimum = minimum;
    setup.absinfo.maximum = maximum;
    setup.absinfo.fuzz = fuzz;
    setup.absinfo.flat = flat;
    ioctl(fd, UI_SET_ABSBIT, code);
    ioctl(fd, UI_ABS_SETUP, &setup);
}

int main(void) {
    /* 304 is BTN_A, pressed below; the kernel drops events for keys that were not declared. */
    static const int keys[] = {304, 305, 307, 308, 310, 311, 314, 315, 316, 317, 318};
    struct uinput_setup setup;
    char sysname[64] = {0};
    char folder[128];
    char byte;
    DIR* dir;
    struct dirent* entry;
    size_t i;
    int fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK);
    if (fd < 0) return 77;
    ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ioctl(fd, UI_SET_EVBIT, EV_ABS);
    for (i = 0; i < sizeof keys / sizeof keys[0]; ++i) ioctl(fd, UI_SET_KEYBIT, keys[i]);
    axis(fd, ABS_X, -32768, 32767, 16, 128);
    axis(fd, ABS_Y, -32768, 32767, 16, 128);
    axis(fd, ABS_Z, 0, 255, 0, 0);
    axis(fd, ABS_RX, -32768, 32767, 16, 128);
    axis(fd, ABS_RY, -32768, 32767, 16, 128);
    axis(fd, ABS_RZ, 0, 255, 0, 0);
    axis(fd, ABS_HAT0X, -1, 1, 0, 0);
    axis(fd, ABS_HAT0Y, -1, 1, 0, 0);
    memset(&setup, 0, sizeof setup);
    setup.id.bustype = 3;
    setup.id.vendor = 0x045e;
    setup.id.product = 0x028e;
    setup.id.version = 0x0114;
    strcpy(setup.name, "uinput test pad");
    /* A refused setup or creation also exits with 77, so the caller sees the same status as for a
       device that cannot be opened. */
    if (ioctl(fd, UI_DEV_SETUP, &setup) < 0 || ioctl(fd, UI_DEV_CREATE) < 0) {
        close(fd);
        return 77;
    }
    /* From here on the device exists, so the error path destroys it before closing. */
    if (ioctl(fd, UI_GET_SYSNAME(sizeof sysname), sysname) < 0) {
        ioctl(fd, UI_DEV_DESTROY);
        close(fd);
        return 1;
    }
    snprintf(folder, sizeof folder, "/sys/devices/virtual/input/%s", sysname);
    /* The node may appear a little after creation: up to 100 tries, 20 ms apart, wait about 2 s. */
    for (i = 0; i < 100; ++i) {
        dir = opendir(folder);
        if (dir != NULL) {
            int found = 0;
            while ((entry = readdir(dir)) != NULL) {
                if (strncmp(entry->d_name, "event", 5) == 0) {
                    printf("%s\n", entry->d_name);
                    found = 1;
                    break;
                }
            }
            closedir(dir);
            if (found) break;
        }
        usleep(20000);
    }
    /* Output to a pipe is buffered, and the program is about to block, so without the flush a
       waiting reader would not get the name. */
    fflush(stdout);
    emit(fd, EV_KEY, BTN_A, 1);
    /* The report ends the event packet and makes the press visible to readers. No release follows,
       so the button stays held. */
    emit(fd, EV_SYN, SYN_REPORT, 0);
    /* Bytes read are discarded; end of input or a read error ends the loop. */
    while (read(0, &byte, 1) > 0) {
    }
    ioctl(fd, UI_DEV_DESTROY);
    close(fd);
    return 0;
}
