// Servers, the once-a-frame network poll, destroying slots and the three
// networking events, which run at once inside the poll with one reused map.
#include <poll.h>
#include <sys/socket.h>

#include <cstring>
#include <new>

#include "data/async_requests.h"
#include "data/data.h"
#include "foundation/console.h"
#include "foundation/timing.h"
#include "io/io.h"
#include "io/net.h"

namespace {

NetEventSink s_sink = nullptr;

uint32_t Le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// The map, made once and emptied before each event; made again when game
// code destroyed it.
int32_t FreshMap() {
    // The index outlives the events, but game code may have destroyed the map, so it is looked up
    // before it is reused. The lock covers that lookup alone and is released before the map is
    // cleared.
    const int32_t kept = Network_CurrentMapIndex;
    if (kept >= 0) {
        bool live;
        {
            DsMutexHold hold;
            live = GetDsMap(kept) != nullptr;
        }
        if (live) {
            DsMap_Clear(kept);
            return kept;
        }
    }
    Network_CurrentMapIndex = DsMap_Create();
    return Network_CurrentMapIndex;
}

// Publishes the map as the current async map while the event runs, then restores the earlier one,
// so an event raised inside another leaves the outer map in place. A negative earlier value
// becomes -1.
void Perform(int32_t map) {
    const int32_t before = Async_LoadMap;
    Async_LoadMap = map;
    if (s_sink)
        s_sink(map);
    else
        Io_Host.Core_PerformNetworkingEvent();
    Async_LoadMap = before >= 0 ? before : -1;
}

// Asks without waiting. A hang-up or an error counts as readable too, because the read that
// follows is what finds out that the connection is over.
bool Readable(int fd) {
    if (fd < 0) return false;
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// For a client that is in neither the slot table nor the server's list yet, so it can be deleted
// directly.
void Refuse(zvSocket* client) {
    MainConsole->Output("Client Refused: %s\n", client->addressText);
    if (client->Send(NET_REFUSAL, 6) < 6) MainConsole->Output("send error");
    client->Close();
    delete client;
}

}  // namespace

int32_t Net_EventMap() { return Network_CurrentMapIndex; }
void Net_SetEventSink(NetEventSink sink) { s_sink = sink; }

void Net_ConnectionEvent(int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort, const char* address,
                         bool connected) {
    // Event type 1 is a connection and type 2 a disconnection. PollSocket passes the same slot as
    // server and client when a script's own socket loses its connection.
    const int32_t map = FreshMap();
    DsMapAddDouble(map, "type", connected ? 1 : 2);
    DsMapAddDouble(map, "id", serverId);
    DsMapAddDouble(map, "socket", clientId);
    DsMapAddDouble(map, "port", port);
    DsMapAddDouble(map, "other_port", otherPort);
    DsMapAddString(map, "ip", address ? address : "");
    Perform(map);
}

// For event type 4, where id and socket both hold the socket's own slot. The result may come many
// frames after the connect began.
void Net_ConnectResultEvent(zvSocket* socket, bool succeeded) {
    const int32_t map = FreshMap();
    DsMapAddDouble(map, "type", 4);
    DsMapAddDouble(map, "socket", socket->id);
    DsMapAddDouble(map, "id", socket->id);
    DsMapAddDouble(map, "succeeded", succeeded ? 1 : 0);
    DsMapAddString(map, "ip", socket->addressText);
    DsMapAddDouble(map, "port", socket->port);
    Perform(map);
}

// For event type 3. It carries the index of the buffer, not the bytes.
void Net_DataEvent(zvSocket* socket, int32_t bufferIndex, int64_t size) {
    const int32_t map = FreshMap();
    DsMapAddDouble(map, "type", 3);
    DsMapAddDouble(map, "id", socket->id);
    DsMapAddDouble(map, "buffer", bufferIndex);
    DsMapAddDouble(map, "size", static_cast<double>(size));
    DsMapAddString(map, "ip", socket->addressText);
    DsMapAddDouble(map, "port", socket->port);
    Perform(map);
}

// --- Servers.

zvServer::zvServer() { receive.resize(65536); }

// The listener is all that the server deletes; accepted clients belong to their slots and can
// outlive it.
zvServer::~zvServer() { delete listener; }

// Returns 0, or a negative number on failure. A listener made before the failure stays attached,
// so the caller should delete the server, as CreateServer does. The server's id must be set
// beforehand because it is copied to the listener here.
int zvServer::Open(int32_t t, int port, int32_t maximum, bool debuggerServer, const char* address) {
    if (t < 0 || t > 6 || t == NET_BLUETOOTH) return -1;
    type = t;
    delete listener;
    listener = new zvSocket(t);
    listener->debugger = debuggerServer;
    listener->id = id;
    listener->server = nullptr;
    listener->SetupListener();
    if (listener->descriptor < 0) {
        MainConsole->Output("Error: Can't open main server socket\n");
        return -1;
    }
    const int bound = listener->Bind(port, address);
    if (bound < 0) {
        MainConsole->Output("cannot bind port ");
        return bound;
    }
    // Other types are bound but do not listen for connections; a UDP server reads its datagrams
    // straight from this descriptor.
    if (t == NET_TCP) {
        if (listener->Listen(5) < 0) {
            MainConsole->Output("cannot listen on selected port");
            return -1;
        }
    }
    listener->receive.resize(65536);
    listener->port = port;
    maxClients = maximum;
    // Entry 0 is the listener, which is why the loops over clients start at 1.
    clients.assign(1, listener);
    return 0;
}

// Empties the entry instead of erasing it, so indexes stay right for a loop in UpdateTcp that is
// under way; AcceptOne fills the gap later. It deletes nothing, and returns false if the socket is
// not a client of this server.
bool zvServer::RemoveClient(zvSocket* socket) {
    for (size_t i = 1; i < clients.size(); ++i) {
        if (clients[i] == socket) {
            clients[i] = nullptr;
            --clientCount;
            if (socket->server == this) socket->server = nullptr;
            return true;
        }
    }
    return false;
}

void zvServer::Update() {
    // busy stops an update from starting inside itself when an event leads back here. It also
    // tells Net_Destroy to mark the server instead of deleting it.
    if (!listener || listener->descriptor < 0 || busy) return;
    ++busy;
    if (type == NET_TCP)
        UpdateTcp();
    else if (type == NET_UDP)
        UpdateUdp();
    --busy;
}

// Takes one waiting connection. On a raw server the client is connected at once and its event runs
// here; otherwise it gets the greeting and waits in the login state, and HandleMessage raises the
// event once the login is accepted.
void zvServer::AcceptOne() {
    const int fd = listener->Accept();
    if (fd < 0) return;
    zvSocket* client = new zvSocket(type, fd, 4096);
    client->accepted = true;
    client->server = this;
    client->PeerText();
    // With maxClients at 2 and two clients connected, a third is accepted, told so and closed. The
    // test comes before a slot is taken, so there is none to give back.
    if (clientCount >= maxClients) {
        Refuse(client);
        return;
    }
    // A debugger link is no game socket: it takes no slot, so game code can
    // neither see nor destroy it.
    client->debugger = listener->debugger;
    const int32_t slot = client->debugger ? -1 : Net_FreeSlot();
    if (slot < 0 && !client->debugger) {
        Refuse(client);
        return;
    }
    if (slot >= 0) {
        Net_Table[slot].inUse = true;
        Net_Table[slot].serverOwned = true;
        Net_Table[slot].socket = client;
        Net_Table[slot].server = nullptr;
    }
    client->id = slot;
    ++clientCount;
    // Zero can stand for no gap found, since entry 0 belongs to the listener.
    size_t entry = 0;
    for (size_t i = 1; i < clients.size(); ++i)
        if (!clients[i]) {
            entry = i;
            break;
        }
    if (entry)
        clients[entry] = client;
    else if (clients.size() < NET_CLIENT_SET)
        clients.push_back(client);
    MainConsole->Output("Client(%d) Connected: %s\n", slot, client->addressText);
    client->port = listener->port;
    client->framed = !raw;
    if (!raw) {
        client->state = NET_STATE_LOGIN;
        client->loginStart = Timing_Time();
        if (client->Send(NET_GREETING, 18) < 18) {
            RemoveClient(client);
            if (client->debugger) {
                MainConsole->Output("send error");
                delete client;
                return;
            }
            client->server = this;  // still this server's: its slot is freed when it goes
            MainConsole->Output("send error");
        }
        return;
    }
    client->state = NET_STATE_CONNECTED;
    Net_ConnectionEvent(id, slot, client->port, client->otherPort, client->addressText, true);
}

// Ends a client's connection from the server's side. The details are copied first because
// Net_FreeSocketSlot may delete the client, and the event that follows still needs them.
void zvServer::ClientGone(zvSocket* client) {
    MainConsole->Output("Client(%d) Disconnected: %s\n", client->id, client->addressText);
    const int32_t state = client->state;
    const int32_t clientId = client->id;
    const int32_t port = client->port;
    const int32_t otherPort = client->otherPort;
    char address[64];
    memcpy(address, client->addressText, sizeof address);
    RemoveClient(client);
    client->Close();
    client->state = NET_STATE_CLOSED;
    if (client->debugger) {
        if (state >= NET_STATE_CONNECTED) Io_Host.Debug_LinkClosed(client);
        delete client;
        return;
    }
    Net_FreeSocketSlot(client);
    // Raised only for a client that had got as far as connected, so a failed login causes no
    // disconnect event. The slot is already free by then, and its old number is reported.
    if (state >= NET_STATE_CONNECTED) Net_ConnectionEvent(id, clientId, port, otherPort, address, false);
}

void zvServer::UpdateTcp() {
    // Queued sends go out as the peers read them; a client whose queue
    // overflowed, or that has not logged in within the limit, is gone.
    const int64_t now = Timing_Time();
    // doomed is tested on every pass because ClientGone runs an event in which game code may
    // destroy this server.
    for (size_t i = 1; i < clients.size() && !doomed; ++i) {
        zvSocket* s = clients[i];
        if (!s) continue;
        s->Flush();
        // The clock runs in microseconds and the limit is in milliseconds, hence the factor of
        // 1000.
        if (!s->dropped && s->state == NET_STATE_LOGIN &&
            now - s->loginStart > NET_LOGIN_TIME_LIMIT_MS * 1000) {
            MainConsole->Output("Client(%d) did not log in within %d ms: dropped\n", s->id,
                                static_cast<int>(NET_LOGIN_TIME_LIMIT_MS));
            s->dropped = true;
        }
        // A client that is busy keeps its dropped mark and is dealt with in a later update.
        if (s->dropped && !s->busy) {
            s->dropped = false;
            ClientGone(s);  // may delete it
        }
    }
    // Readiness of every descriptor, high numbers included.
    std::vector<pollfd> fds;
    // Runs parallel to fds, so that owners[i] is the socket behind fds[i]. Both are snapshots: a
    // socket may be gone by the time its turn comes.
    std::vector<zvSocket*> owners;
    for (zvSocket* s : clients) {
        if (!s || s->descriptor < 0) continue;
        fds.push_back(pollfd{s->descriptor, POLLIN, 0});
        owners.push_back(s);
    }
    if (fds.empty() || poll(fds.data(), fds.size(), 0) <= 0) return;
    for (size_t i = 0; i < fds.size() && !doomed; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        zvSocket* s = owners[i];
        if (s == listener) {
            AcceptOne();
            continue;
        }
        // Still ours (an earlier event may have destroyed it)?
        bool held = false;
        // Compares pointers without following them, since the socket behind s may already be
        // deleted.
        for (size_t k = 1; k < clients.size(); ++k)
            if (clients[k] == s) held = true;
        if (!held) continue;
        // A false return means the stream is over. The events run while reading may have removed
        // the client or destroyed the server, so the list is searched again before ClientGone.
        if (!Net_ReceiveStream(s, this) && !s->doomed && !doomed) {
            // Still held after the events ran?
            held = false;
            for (size_t k = 1; k < clients.size(); ++k)
                if (clients[k] == s) held = true;
            if (held) {
                ClientGone(s);
                continue;
            }
        }
        // Deletes a client that HandleMessage closed and marked while its bytes were being handed
        // out.
        if (s->doomed && !s->busy) delete s;
    }
}

void zvServer::UpdateUdp() {
    zvSocket* s = listener;
    // Handles at most 4096 datagrams per update, so steady traffic cannot hold up the frame for
    // good; the rest wait for the next one.
    for (int i = 0; i < 4096 && !doomed && Readable(s->descriptor); ++i) {
        // Peeking with MSG_TRUNC gives the full length of the next datagram without removing it,
        // so the buffer can grow before the real read.
        const ssize_t next = recv(s->descriptor, nullptr, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (next < 0) break;
        while (static_cast<ssize_t>(receive.size()) < next) receive.resize(receive.size() + 32768);
        const int64_t got = s->ReceiveFrom(receive.data(), static_cast<int64_t>(receive.size()));
        if (got < 0) break;
        s->otherPort = s->port;
        // A framed datagram of 100 bytes holds 88 behind its header, so one that claims 200 is
        // dropped. A claim of 88 or less is passed on.
        if (got >= 12 && Le32(receive.data()) == NET_FRAMED_MAGIC && Le32(receive.data() + 4) == NET_FRAMED_HEADER &&
            Le32(receive.data() + 8) > static_cast<uint64_t>(got - 12)) {
            MainConsole->Output("Dropped datagram from %s:%d: its header claims %u bytes, it holds %d\n",
                                s->addressText, s->port, Le32(receive.data() + 8), static_cast<int>(got - 12));
            continue;
        }
        HandleMessage(s, receive.data(), static_cast<int32_t>(got));
    }
}

// Handles one whole message. Debugger requests come first, then data for the game, and what is
// left can only be a login; bytes for a client in another state are ignored.
void zvServer::HandleMessage(zvSocket* client, const uint8_t* bytes, int32_t length) {
    if (client->debugger && client != listener && client->state == NET_STATE_CONNECTED && length >= 8 &&
        Le32(bytes) == NET_DEBUG_MAGIC && Le32(bytes + 4) == NET_DEBUG_HEADER) {
        // A request must be whole and claim exactly its own bytes; anything
        // else would have the handler read what the peer never sent.
        if (length < 16 || length > static_cast<int32_t>(NET_DEBUG_MAX_REQUEST) ||
            Le32(bytes + 8) != static_cast<uint32_t>(length)) {
            MainConsole->Output("Debugger request of %d bytes claims %u: the link is dropped\n", length,
                                length >= 12 ? Le32(bytes + 8) : 0u);
            RemoveClient(client);
            client->Close();
            client->state = NET_STATE_CLOSED;
            client->doomed = true;
            Io_Host.Debug_LinkClosed(client);
            return;
        }
        Io_Host.Debug_LinkRequest(client, bytes, length);
        return;
    }
    // The listener counts as connected: a UDP server posts whatever arrives on it, with no login.
    if (client == listener || client->state == NET_STATE_CONNECTED) {
        Net_PostData(client, bytes, length);
        return;
    }
    if (client->state != NET_STATE_LOGIN) return;
    // The length is tested before the words are read. The third word must state the message's own
    // length, 16.
    if (length != 16 || Le32(bytes) != NET_CLIENT_WORD1 || Le32(bytes + 4) != NET_CLIENT_WORD2 ||
        Le32(bytes + 8) != 16) {
        MainConsole->Output("ERROR: login failed\n");
        RemoveClient(client);
        client->Close();
        client->state = NET_STATE_CLOSED;
        // The reader deletes it once its bytes are handed out.
        client->doomed = true;
        // The slot is cleared now, before the delete, so nothing can reach the closed client
        // through the table.
        for (NetSlot& slot : Net_Table)
            if (slot.socket == client) slot = NetSlot();
        return;
    }
    uint8_t answer[12];
    // The answer has the same shape as the login: two marker words and its own length. Each word
    // goes out low byte first, so the 12 becomes the bytes 12, 0, 0, 0.
    const uint32_t words[3] = {NET_SERVER_WORD1, NET_SERVER_WORD2, 12};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) answer[i * 4 + k] = static_cast<uint8_t>(words[i] >> (8 * k));
    client->Send(answer, 12);
    // The state changes before the event runs, so game code that answers inside it works with a
    // connected client.
    client->state = NET_STATE_CONNECTED;
    if (client->debugger) {
        Io_Host.Debug_LinkLoggedIn(client);
        return;
    }
    Net_ConnectionEvent(id, client->id, client->port, client->otherPort, client->addressText, true);
}

// --- Slots.

int32_t Net_FreeSocketSlot(zvSocket* socket) {
    for (int32_t i = 0; i < NET_SLOTS; ++i) {
        NetSlot& slot = Net_Table[i];
        if (slot.socket != socket || !socket) continue;
        // Read before the slot is reset, which clears the pointer.
        zvServer* server = slot.server;
        slot = NetSlot();
        Reliable_ForgetSocket(i);
        // A server's slot names its listening socket, which the server owns.
        if (server) {
            if (server->busy) {
                server->doomed = true;
                socket->Close();
            } else {
                delete server;
            }
        } else if (socket->busy) {
            socket->doomed = true;
        } else {
            delete socket;
        }
        return i;
    }
    return -1;
}

void Net_Destroy(int32_t index) {
    if (index < 0 || index >= NET_SLOTS || !Net_Table[index].inUse) return;
    // Works on a copy and empties the slot first, so a second destroy of the same number finds
    // nothing to do.
    NetSlot slot = Net_Table[index];
    Net_Table[index] = NetSlot();
    Reliable_ForgetSocket(index);
    if (slot.server) {
        zvServer* server = slot.server;
        for (NetSlot& other : Net_Table) {
            if (!other.inUse || !other.serverOwned || !other.socket) continue;
            // Clients of a destroyed server keep their slots and connections. With serverOwned
            // cleared, PollSocket reads them from now on like sockets the script made itself.
            if (server->RemoveClient(other.socket)) other.serverOwned = false;
        }
        if (server->busy) {
            // Destroyed by an event of its own update: closed now, deleted
            // by the poll once the update returns.
            server->doomed = true;
            if (server->listener) server->listener->Close();
        } else {
            delete server;
        }
        return;
    }
    zvSocket* socket = slot.socket;
    if (!socket) return;
    // The socket may be an accepted client, so it is taken out of the server's list before it is
    // deleted; otherwise the next update would follow a dead pointer.
    for (NetSlot& other : Net_Table)
        if (other.inUse && other.server) other.server->RemoveClient(socket);
    socket->Close();
    socket->state = NET_STATE_CLOSED;
    if (socket->busy)
        socket->doomed = true;
    else
        delete socket;
}

void Net_CloseAll() {
    // Destroying a server leaves its clients in their slots, but the loop covers them: those in
    // lower slots are already gone and those in higher ones follow.
    for (int32_t i = 0; i < NET_SLOTS; ++i) Net_Destroy(i);
    Reliable_Reset();
}

// Moves a connect that does not block one step on. It has two stages, waiting for the connection
// and then an optional handshake, and the result event comes at the end of the last stage needed.
void Net_ConnectProgress(zvSocket* socket) {
    if (socket->connecting) {
        // Such a connect is finished when the descriptor becomes writable. That holds for failure
        // as well, so SO_ERROR is read to tell the two apart.
        pollfd p{socket->descriptor, POLLOUT, 0};
        const int rc = socket->descriptor >= 0 ? poll(&p, 1, 0) : -1;
        if (rc > 0) {
            int error = 0;
            socklen_t n = sizeof error;
            if (getsockopt(socket->descriptor, SOL_SOCKET, SO_ERROR, &error, &n) != 0) error = -1;
            socket->connecting = false;
            socket->connectStart = 0;
            if (error == 0) {
                // The connection stands, but success is not reported yet: the handshake runs in
                // later polls and decides the event.
                if (socket->handshakeWanted) {
                    socket->handshakeStep = 0;
                    socket->handshakePending = true;
                } else {
                    socket->state = NET_STATE_CONNECTED;
                    Net_ConnectResultEvent(socket, true);
                }
            } else {
                socket->Close();
                Net_ConnectResultEvent(socket, false);
            }
        } else if (Timing_Time() - socket->connectStart > static_cast<int64_t>(Net_ConnectTimeLimitMs) * 1000) {
            socket->connecting = false;
            socket->Close();
            Net_ConnectResultEvent(socket, false);
        }
        return;
    }
    if (socket->handshakePending) {
        const int r = Net_HandshakeStep(socket);
        // A result of 1 means not finished, so the step is repeated in the next poll. 2 is
        // success, and anything else is reported as a failed connect.
        if (r == 1) return;
        socket->handshakePending = false;
        socket->handshakeWanted = false;
        if (r == 2) socket->state = NET_STATE_CONNECTED;
        Net_ConnectResultEvent(socket, r == 2);
    }
}

namespace {

// The caller must hold the socket busy, since events run here and the socket is used after them.
void PollSocket(zvSocket* socket, bool serverOwned) {
    socket->Flush();
    if (socket->dropped && !serverOwned) {
        // Its queue overflowed: one disconnect event, as when the peer closes.
        socket->dropped = false;
        socket->state = NET_STATE_CLOSED;
        Net_ConnectionEvent(socket->id, socket->id, socket->port, socket->otherPort, socket->addressText, false);
        return;
    }
    Net_ConnectProgress(socket);
    // An event in Net_ConnectProgress may have destroyed the socket, hence the test for doomed. A
    // server's client stops here because zvServer::UpdateTcp reads it.
    if (socket->doomed || serverOwned || socket->connecting || socket->handshakePending || socket->receive.empty() ||
        socket->descriptor < 0)
        return;
    const int32_t t = socket->type;
    if (t == 1 || t == 4 || t == 5) {
        Net_ReceiveDatagrams(socket);
        return;
    }
    if (socket->state != NET_STATE_CONNECTED && socket->state != NET_STATE_LOGIN) return;
    if (!Readable(socket->descriptor)) return;
    if (Net_ReceiveStream(socket, nullptr) || socket->doomed) return;
    // The peer closed or reset the connection: one event, and the descriptor
    // is closed; the slot stays for game code to destroy.
    socket->Close();
    socket->state = NET_STATE_CLOSED;
    Net_ConnectionEvent(socket->id, socket->id, socket->port, socket->otherPort, socket->addressText, false);
}

}  // namespace

void Net_Poll() {
    try {
        for (int32_t i = 0; i < NET_SLOTS; ++i) {
            NetSlot& slot = Net_Table[i];
            if (!slot.inUse) continue;
            if (slot.server) {
                // Kept in a local because Update may run game code that destroys the server and
                // empties the slot.
                zvServer* server = slot.server;
                server->Update();
                // A server destroyed during its own update is already out of the table, so this is
                // the last chance to delete it.
                if (server->doomed && !server->busy) delete server;
                continue;
            }
            zvSocket* socket = slot.socket;
            if (!socket) continue;
            // Held while its events run: a destroy from game code only marks it.
            ++socket->busy;
            PollSocket(socket, slot.serverOwned);
            --socket->busy;
            // The slot may be empty or hold something else by now, so the decision rests on the
            // saved pointer and not on the table.
            if (socket->doomed && !socket->busy) delete socket;
        }
        // Runs after the sockets are read, so acknowledgements that arrived in this poll take
        // their packets off the queue before resends are considered.
        Reliable_Tick();
    } catch (const std::bad_alloc&) {
        MainConsole->Output("Network poll: out of memory\n");
    }
}
