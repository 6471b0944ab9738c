/* A pretend kernel event device: the answers of its capability, name, id
 * and axis queries, and a queue of 24-byte event records handed out a few
 * bytes at a time when asked, so that records arrive split across reads.
 * Plain C, shared by the unit tests' descriptor table and the preload
 * library that serves the same devices to the real runner. */
#ifndef ZV_FAKE_EVDEV_DEVICE_H
#define ZV_FAKE_EVDEV_DEVICE_H

#include <errno.h>
#include <linux/input.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/types.h>

#define FAKE_EVDEV_QUEUE 4096

typedef struct fake_evdev_device {
    int present;          /* the node exists */
    int fail_name;        /* the name query fails */
    int fail_id;          /* the id query fails */
    int fail_second_bits; /* capability queries after the first three fail */
    int bit_queries;      /* capability queries answered so far */
    struct input_id id;
    char name[128];
    unsigned char ev_bits[8], key_bits[96], abs_bits[8], rel_bits[8];
    struct input_absinfo abs[64];
    unsigned char queue[FAKE_EVDEV_QUEUE];
    size_t queue_length, queue_read;
    size_t max_read; /* bytes handed out per read at most; 0: no limit */
    int rounds;      /* reads that found the queue empty */
} fake_evdev_device;

static inline void fake_evdev_set_bit(unsigned char* bits, int bit) { bits[bit / 8] |= (unsigned char)(1u << (bit % 8)); }

static inline void fake_evdev_add_key(fake_evdev_device* d, int code) {
    fake_evdev_set_bit(d->ev_bits, EV_KEY);
    fake_evdev_set_bit(d->key_bits, code);
}

static inline void fake_evdev_add_abs(fake_evdev_device* d, int code, int minimum, int maximum, int fuzz, int flat) {
    fake_evdev_set_bit(d->ev_bits, EV_ABS);
    fake_evdev_set_bit(d->abs_bits, code);
    d->abs[code].minimum = minimum;
    d->abs[code].maximum = maximum;
    d->abs[code].fuzz = fuzz;
    d->abs[code].flat = flat;
    d->abs[code].value = minimum < 0 && maximum > 0 ? 0 : minimum;
}

/* The wired pad of the tests: bus 3, 045e:028e version 0x0114, eleven
 * buttons, sticks on axes 0, 1, 3, 4, triggers on 2 and 5, one hat. */
static inline void fake_evdev_make_pad(fake_evdev_device* d) {
    static const int keys[] = {304, 305, 307, 308, 310, 311, 314, 315, 316, 317, 318};
    size_t i;
    memset(d, 0, sizeof *d);
    d->present = 1;
    d->id.bustype = 3;
    d->id.vendor = 0x045e;
    d->id.product = 0x028e;
    d->id.version = 0x0114;
    strcpy(d->name, "Microsoft X-Box 360 pad");
    fake_evdev_set_bit(d->ev_bits, EV_SYN);
    for (i = 0; i < sizeof keys / sizeof keys[0]; ++i) fake_evdev_add_key(d, keys[i]);
    fake_evdev_add_abs(d, 0, -32768, 32767, 16, 128);
    fake_evdev_add_abs(d, 1, -32768, 32767, 16, 128);
    fake_evdev_add_abs(d, 2, 0, 255, 0, 0);
    fake_evdev_add_abs(d, 3, -32768, 32767, 16, 128);
    fake_evdev_add_abs(d, 4, -32768, 32767, 16, 128);
    fake_evdev_add_abs(d, 5, 0, 255, 0, 0);
    fake_evdev_add_abs(d, ABS_HAT0X, -1, 1, 0, 0);
    fake_evdev_add_abs(d, ABS_HAT0Y, -1, 1, 0, 0);
}

/* Queues one event record; 0 when the queue is full. */
static inline int fake_evdev_push(fake_evdev_device* d, int type, int code, int value) {
    struct input_event e;
    if (d->queue_length + sizeof e > FAKE_EVDEV_QUEUE) {
        if (d->queue_read == 0) return 0;
        memmove(d->queue, d->queue + d->queue_read, d->queue_length - d->queue_read);
        d->queue_length -= d->queue_read;
        d->queue_read = 0;
        if (d->queue_length + sizeof e > FAKE_EVDEV_QUEUE) return 0;
    }
    memset(&e, 0, sizeof e);
    e.type = (unsigned short)type;
    e.code = (unsigned short)code;
    e.value = value;
    memcpy(d->queue + d->queue_length, &e, sizeof e);
    d->queue_length += sizeof e;
    if (type == EV_ABS && code >= 0 && code < 64) d->abs[code].value = value;
    return 1;
}

/* The answer of an ioctl request: its byte count or 0, -1 with errno set. */
static inline int fake_evdev_ioctl(fake_evdev_device* d, unsigned long request, void* argument) {
    const unsigned int nr = _IOC_NR(request);
    const unsigned int size = _IOC_SIZE(request);
    if (!d->present) {
        errno = ENODEV;
        return -1;
    }
    if (_IOC_TYPE(request) != 'E') {
        errno = EINVAL;
        return -1;
    }
    if (nr >= 0x20 && nr < 0x40) {
        const unsigned char* bits;
        size_t have, n;
        switch (nr - 0x20) {
            case 0: bits = d->ev_bits; have = sizeof d->ev_bits; break;
            case EV_KEY: bits = d->key_bits; have = sizeof d->key_bits; break;
            case EV_ABS: bits = d->abs_bits; have = sizeof d->abs_bits; break;
            case EV_REL: bits = d->rel_bits; have = sizeof d->rel_bits; break;
            default: bits = NULL; have = 0; break;
        }
        if (d->fail_second_bits && ++d->bit_queries > 3) {
            errno = EIO;
            return -1;
        }
        n = size < have ? size : have;
        memset(argument, 0, size);
        if (bits) memcpy(argument, bits, n);
        return (int)n;
    }
    if (nr >= 0x40 && nr < 0x40 + ABS_CNT) {
        const unsigned int code = nr - 0x40;
        if (code >= 64 || !(d->abs_bits[code / 8] >> (code % 8) & 1)) {
            errno = EINVAL;
            return -1;
        }
        memcpy(argument, &d->abs[code], size < sizeof d->abs[code] ? size : sizeof d->abs[code]);
        return 0;
    }
    if (nr == 0x06) { /* name */
        size_t n = strlen(d->name) + 1;
        if (d->fail_name) {
            errno = EIO;
            return -1;
        }
        if (n > size) n = size;
        memcpy(argument, d->name, n);
        return (int)n;
    }
    if (nr == 0x02) { /* id */
        if (d->fail_id) {
            errno = EIO;
            return -1;
        }
        memcpy(argument, &d->id, sizeof d->id);
        return 0;
    }
    errno = EINVAL;
    return -1;
}

/* A non-blocking read: the next bytes of the queue (at most max_read), or
 * -1 with EAGAIN when it is empty, -1 with ENODEV once the node is gone. */
static inline ssize_t fake_evdev_read(fake_evdev_device* d, void* buffer, size_t size) {
    size_t n;
    if (!d->present) {
        errno = ENODEV;
        return -1;
    }
    n = d->queue_length - d->queue_read;
    if (n == 0) {
        d->queue_length = d->queue_read = 0;
        ++d->rounds;
        errno = EAGAIN;
        return -1;
    }
    if (n > size) n = size;
    if (d->max_read != 0 && n > d->max_read) n = d->max_read;
    memcpy(buffer, d->queue + d->queue_read, n);
    d->queue_read += n;
    return (ssize_t)n;
}

#endif
