#!/usr/bin/env python3
"""Peers of the network tests, all on 127.0.0.1, started and stopped by the
test: `net_test_peer.py MODE [ARGS]`. The first line on stdout is the port the
peer listens on (0 when it listens on none); then one line per thing it saw.
Every wait is bounded; the peer also ends when its stdin closes."""
import asyncio
import base64
import hashlib
import os
import socket
import struct
import sys
import threading
import time
import zlib

# The login handshake; the runner holds the same values.
GREETING = b"QXA Hello Player!\0"
LOGIN = struct.pack("<IIII", 0x31415851, 0x544E4C43, 16, 0)
ANSWER = struct.pack("<III", 0x31415851, 0x52565253, 12)
MAGIC = 0xDEADC0DE


def framed(payload):
    return struct.pack("<III", MAGIC, 12, len(payload)) + payload


def say(*parts):
    print(*parts, flush=True)


def watch_stdin():
    def run():
        try:
            sys.stdin.read()
        finally:
            os._exit(0)
    threading.Thread(target=run, daemon=True).start()


def read_exact(sock, n, timeout=10.0):
    sock.settimeout(timeout)
    data = b""
    while len(data) < n:
        try:
            chunk = sock.recv(n - len(data))
        except (socket.timeout, ConnectionError):
            break
        if not chunk:
            break
        data += chunk
    return data


def connect_retry(port, limit=15.0):
    end = time.time() + limit
    while time.time() < end:
        try:
            return socket.create_connection(("127.0.0.1", port), timeout=5)
        except OSError:
            time.sleep(0.05)
    raise SystemExit("no server on %d" % port)


def login(port):
    s = connect_retry(port)
    g = read_exact(s, 18)
    say("greeting ok" if g == GREETING else "greeting bad %r" % g)
    s.sendall(LOGIN)
    a = read_exact(s, 12)
    say("answer ok" if a == ANSWER else "answer bad %r" % a)
    return s


def framed_clients(port):
    """Clients of the game's framed server, which allows 2 clients and sends
    every client a 10-byte packet once it has logged in."""
    say(0)
    a = login(port)
    r = read_exact(a, 22)
    say("reply %d %r" % (len(r), r[12:]))
    # One packet sent as 5 bytes, 7 bytes and the payload; then two in one send.
    p = framed(b"split-packet")
    for part in (p[:5], p[5:12], p[12:]):
        a.sendall(part)
        time.sleep(0.15)
    a.sendall(framed(b"first") + framed(b"second"))
    time.sleep(0.3)
    # Garbage instead of a login: dropped without an event.
    g = connect_retry(port)
    read_exact(g, 18)
    g.sendall(b"garbage garbage!")
    say("garbage closed" if read_exact(g, 1, 3.0) == b"" else "garbage kept")
    # Leaves before logging in: no event.
    early = connect_retry(port)
    read_exact(early, 18)
    early.close()
    time.sleep(0.3)
    b = login(port)
    read_exact(b, 22)
    third = connect_retry(port)
    say("third got %r" % read_exact(third, 6, 3.0))
    third.close()
    b.close()
    time.sleep(0.3)
    a.sendall(framed(b"q" * 77))
    time.sleep(0.5)
    a.close()


def tcp_server(port_hint, behaviour):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(5)
    say(srv.getsockname()[1])
    srv.settimeout(30)
    return srv


def killed_mid_send():
    """Sends half a framed packet, then resets the connection."""
    srv = tcp_server(0, None)
    c, _ = srv.accept()
    c.sendall(framed(b"whole one"))
    time.sleep(0.3)
    c.sendall(framed(b"x" * 1000)[:500])
    time.sleep(0.3)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()
    say("reset sent")
    time.sleep(5)


def wrong_accept():
    """Answers the upgrade with an accept key that does not match."""
    srv = tcp_server(0, None)
    c, _ = srv.accept()
    c.settimeout(5)
    req = b""
    while b"\r\n\r\n" not in req:
        chunk = c.recv(4096)
        if not chunk:
            break
        req += chunk
    c.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=\r\n\r\n")
    say("answered")
    time.sleep(3)


def ws_server(mode):
    import websockets

    async def handler(ws, path=None):
        if mode == "ws-framed":
            await ws.send(GREETING)
            msg = await asyncio.wait_for(ws.recv(), 10)
            say("login ok" if msg == LOGIN else "login bad %r" % msg)
            await ws.send(ANSWER)
            msg = await asyncio.wait_for(ws.recv(), 10)
            say("framed message %r" % msg)
            await ws.send(framed(b"from-server"))
            await ws.send(framed(b"q" * 77))
            await asyncio.sleep(1)
            return
        msg = await asyncio.wait_for(ws.recv(), 10)
        say("got %r" % msg)
        big = await asyncio.wait_for(ws.recv(), 10)
        say("big %d %s" % (len(big), "ok" if big == b"b" * 70000 else "bad"))
        await ws.send([b"frag-", b"ment-", b"ed"])
        pong = await ws.ping(b"pp")
        await asyncio.wait_for(pong, 5)
        say("pong ok")
        await ws.send(b"q" * 77)
        await ws.close(code=1001)
        say("closed")

    async def main():
        async with websockets.serve(handler, "127.0.0.1", 0, max_size=2**20) as server:
            say(server.sockets[0].getsockname()[1])
            await asyncio.sleep(25)

    asyncio.run(main())


def udp_echo():
    """Echoes every datagram back and reports it; listens on every address so
    broadcasts reach it too."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("0.0.0.0", 0))
    say(s.getsockname()[1])
    s.settimeout(20)
    while True:
        try:
            data, addr = s.recvfrom(70000)
        except socket.timeout:
            return
        say("udp %d %s" % (len(data), base64.b16encode(data[:12]).decode()))
        if data.startswith(b"lie"):
            s.sendto(struct.pack("<III", MAGIC, 12, 500) + b"short", addr)
        else:
            s.sendto(data, addr)


def crc_ok(d):
    return len(d) >= 8 and struct.unpack("<I", d[:4])[0] == (zlib.crc32(d[4:]) ^ 0xFFFFFFFF)


def reliable_proxy(port_a, port_b):
    """Stands between two reliable game sockets: A's first reliable datagram
    reaches B with a byte flipped, A's resend of it reaches B twice; the rest
    passes. Reports what passed by type."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    say(s.getsockname()[1])
    s.settimeout(15)
    seen_reliable = 0
    counts = {}
    while True:
        try:
            data, addr = s.recvfrom(70000)
        except socket.timeout:
            break
        kind = data[4] if len(data) > 4 else -1
        source = "a" if addr[1] == port_a else "b"
        key = "%s%d" % (source, kind)
        counts[key] = counts.get(key, 0) + 1
        if not crc_ok(data):
            say("bad crc from %s" % source)
        if source == "a" and kind == 1:
            seen_reliable += 1
            if seen_reliable == 1:
                bad = bytearray(data)
                bad[-1] ^= 0x40
                s.sendto(bytes(bad), ("127.0.0.1", port_b))
            elif seen_reliable == 2:
                s.sendto(data, ("127.0.0.1", port_b))
                s.sendto(data, ("127.0.0.1", port_b))
            else:
                s.sendto(data, ("127.0.0.1", port_b))
        elif source == "a":
            s.sendto(data, ("127.0.0.1", port_b))
        else:
            s.sendto(data, ("127.0.0.1", port_a))
        say("counts " + " ".join("%s=%d" % kv for kv in sorted(counts.items())))


def read_request(c):
    c.settimeout(10)
    req = b""
    while b"\r\n\r\n" not in req:
        chunk = c.recv(4096)
        if not chunk:
            break
        req += chunk
    return req.decode("latin-1")


def header(req, name):
    for line in req.split("\r\n")[1:]:
        key, _, value = line.partition(":")
        if key.strip().lower() == name.lower():
            return value.strip()
    return None


def upgrade(c, req):
    key = header(req, "Sec-WebSocket-Key") or ""
    accept = base64.b64encode(hashlib.sha1((key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest())
    c.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")


def closed_within(c, seconds):
    """Whether the other side closes within the time (bytes it sends are read)."""
    c.settimeout(0.2)
    end = time.time() + seconds
    while time.time() < end:
        try:
            if not c.recv(65536):
                return True
        except socket.timeout:
            continue
        except OSError:
            return True
    return False


def ws_host():
    """Two upgrades; each reports its Host header and, like a real proxy,
    refuses one without it."""
    srv = tcp_server(0, None)
    conns = []
    for _ in range(2):
        c, _ = srv.accept()
        req = read_request(c)
        host = header(req, "Host")
        say("host %s" % host)
        if host is None:
            c.sendall(b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")
            c.close()
        else:
            upgrade(c, req)
            conns.append(c)
    time.sleep(3)


def ws_ping_flood():
    """Upgrades, waits for the game's first frame (2 bytes, masked: 8 in all),
    then sends pings (125 bytes each) far past what the runner may queue in
    answer, reading nothing more; reports whether the runner drops the link.
    A second connection sends, after the game's first frame, one ping that
    claims 64 MiB."""
    srv = tcp_server(0, None)
    c, _ = srv.accept()
    upgrade(c, read_request(c))
    # The game says when it has its answer, so that nothing comes with it.
    read_exact(c, 8)
    ping = b"\x89\x7d" + b"p" * 125
    block = ping * 8192
    c.settimeout(30)
    sent = 0
    try:
        while sent < 100 * (1 << 20):
            c.sendall(block)
            sent += len(block)
    except OSError:
        pass
    say("flood sent")
    d, _ = srv.accept()
    upgrade(d, read_request(d))
    read_exact(d, 8)
    d.sendall(b"\x89\x7f" + struct.pack(">Q", 64 << 20) + b"p" * 1000)
    say("big ping closed" if closed_within(d, 10) else "big ping kept open")
    time.sleep(60)


def no_read():
    """Accepts one connection and reads nothing from it."""
    srv = tcp_server(0, None)
    c, _ = srv.accept()
    say("accepted")
    time.sleep(60)


def idle_then_login(port):
    """Two clients of the game's framed server (2 clients at most) that take
    the greeting and never log in; once the runner has dropped them a third
    logs in and sends the packet that ends the game."""
    idle = []
    for _ in range(2):
        s = connect_retry(port)
        g = read_exact(s, 18)
        say("idle greeted" if g == GREETING else "idle greeting bad %r" % g)
        idle.append(s)
    for s in idle:
        say("idle closed" if closed_within(s, 15) else "idle kept")
    a = login(port)
    time.sleep(0.3)
    a.sendall(framed(b"q" * 77))
    time.sleep(1)


def main():
    watch_stdin()
    mode = sys.argv[1]
    if mode == "framed-clients":
        framed_clients(int(sys.argv[2]))
    elif mode == "killed-mid-send":
        killed_mid_send()
    elif mode == "wrong-accept":
        wrong_accept()
    elif mode in ("ws-raw", "ws-framed"):
        ws_server(mode)
    elif mode == "udp-echo":
        udp_echo()
    elif mode == "ws-host":
        ws_host()
    elif mode == "ws-ping-flood":
        ws_ping_flood()
    elif mode == "no-read":
        no_read()
    elif mode == "idle-then-login":
        idle_then_login(int(sys.argv[2]))
    elif mode == "reliable-proxy":
        reliable_proxy(int(sys.argv[2]), int(sys.argv[3]))
    say("peer done")


if __name__ == "__main__":
    main()
