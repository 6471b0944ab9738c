// The network builtins: sockets and servers named by their slot in the socket
// table, connecting, sending buffers, resolving names and the settings.
#include <arpa/inet.h>

#include <cstdio>
#include <string>

#include "data/buffer.h"
#include "io/io.h"
#include "io/net.h"
#include "script/coercion.h"
#include "script/function_table.h"
#include "script/runtime_error.h"
#include "script/value.h"

namespace {

// Reports a runtime error with the message as it is; the game goes on.
void Raise(const char* text) { Error_ReportRuntime(text, false); }

void SetResult(RValue* result, double value) { RValue_SetReal(result, value); }

// A new socket of the type in the lowest free slot; -1 with the error raised.
int32_t NewSocket(int32_t type) {
    if (type == NET_BLUETOOTH) {
        Raise("Error: Bluetooth not yet implemented");
        return -1;
    }
    // The slot is looked up before anything is allocated, so a full table leaves nothing to undo.
    const int32_t slot = Net_FreeSlot();
    if (slot < 0) {
        Raise("Cannot allocate any more sockets");
        return -1;
    }
    zvSocket* socket = new zvSocket(type);
    // PollSocket reads nothing into a socket whose receive buffer is empty, so the space has to be
    // there before the first poll.
    socket->receive.resize(65536);
    socket->id = slot;
    // The slot goes back to its defaults first, so no server pointer or serverOwned flag of an
    // earlier user survives. PlainSocket and Net_Poll tell a server's slot from a socket's by the
    // server field.
    Net_Table[slot] = NetSlot();
    Net_Table[slot].inUse = true;
    Net_Table[slot].socket = socket;
    return slot;
}

void F_NetworkCreateSocket(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResult(result, -1);
    const int32_t type = ZVArgInt32(argc, args, 0);
    const int32_t slot = NewSocket(type);
    if (slot < 0) return;
    // PollSocket reads these types as datagrams whatever their state, with no connect needed, so
    // they are opened at once. Other types are handed back unopened.
    if (type == 1 || type == 4 || type == 5) Net_Table[slot].socket->Open();
    SetResult(result, slot);
}

// Opens the socket and binds it to the port in one call. The slot is taken first, so a failed bind
// gives it back through Net_Destroy, which also deletes the socket, and the script sees the -1 set
// at the start.
void F_NetworkCreateSocketExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResult(result, -1);
    const int32_t type = ZVArgInt32(argc, args, 0);
    const int32_t port = ZVArgInt32(argc, args, 1);
    const int32_t slot = NewSocket(type);
    if (slot < 0) return;
    zvSocket* socket = Net_Table[slot].socket;
    socket->Open();
    // For type 3 the first test is already false, so neither the descriptor is checked nor the
    // port bound.
    if (type != 3 && (socket->descriptor < 0 || socket->Bind(port) < 0)) {
        Net_Destroy(slot);
        return;
    }
    SetResult(result, slot);
}

// Shared body of the two server builtins. The result stays -1 until the last line, so an early
// return reports failure by itself. The client count must lie between 1 and NET_MAX_CLIENTS, both
// included.
void CreateServer(RValue* result, int argc, RValue* args, bool raw) {
    SetResult(result, -1);
    const int32_t type = ZVArgInt32(argc, args, 0);
    const int32_t port = ZVArgInt32(argc, args, 1);
    const int32_t maximum = ZVArgInt32(argc, args, 2);
    if (maximum > NET_MAX_CLIENTS) {
        char text[128];
        snprintf(text, sizeof text, "Maximum number of clients for server must be less than %d on this platform",
                 NET_MAX_CLIENTS);
        Raise(text);
        return;
    }
    if (maximum < 1) {
        Raise("Maximum number of clients for server cannot be less than 1");
        return;
    }
    // There is no return here: zvServer::Open refuses this type with -1, so the new server is
    // deleted below and the script still gets -1.
    if (type == NET_BLUETOOTH) Raise("Error: Bluetooth not yet implemented");
    const int32_t slot = Net_FreeSlot();
    if (slot < 0) {
        Raise("Cannot allocate anymore sockets");
        return;
    }
    zvServer* server = new zvServer();
    server->raw = raw;
    // The id must be set before Open, which copies it to the listener; Net_DataEvent reports a
    // socket's id to game code.
    server->id = slot;
    // The table is untouched until Open succeeds, so a failure needs no more than the delete,
    // which takes a half-made listener with it.
    if (server->Open(type, port, maximum, false) != 0) {
        delete server;
        return;
    }
    Net_Table[slot] = NetSlot();
    Net_Table[slot].inUse = true;
    Net_Table[slot].server = server;
    // The slot names the listener too, which lets Net_FreeSocketSlot find the server by its
    // socket. The server remains the owner and deletes it in its destructor.
    Net_Table[slot].socket = server->listener;
    SetResult(result, slot);
}

void F_NetworkCreateServer(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CreateServer(result, argc, args, false);
}

// Clients of a raw server count as connected as soon as they are accepted, with no greeting and no
// login.
void F_NetworkCreateServerRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    CreateServer(result, argc, args, true);
}

// The socket of a slot that holds a socket (not a server), or null.
zvSocket* PlainSocket(int32_t slot) {
    if (slot < 0 || slot >= NET_SLOTS || !Net_Table[slot].inUse || Net_Table[slot].server) return nullptr;
    return Net_Table[slot].socket;
}

void F_NetworkConnect(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResult(result, -1);
    // ZVGetInt32 and ZVGetString are not given the argument count, so it is checked here before
    // args is indexed.
    if (argc != 3) {
        Raise("Illegal argument count");
        return;
    }
    const int32_t slot = ZVGetInt32(args, 0);
    if (slot < 0) {
        Raise("Illegal socket index");
        return;
    }
    const char* host = ZVGetString(args, 1);
    const int32_t port = ZVGetInt32(args, 2);
    zvSocket* socket = PlainSocket(slot);
    // A slot that is unused, beyond the table or held by a server ends in a quiet -1; a negative
    // one has already raised an error.
    if (!socket) return;
    SetResult(result, Net_ConnectAndLogin(socket, host, port, true));
}

void F_NetworkConnectRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResult(result, -1);
    const int32_t slot = ZVArgInt32(argc, args, 0);
    if (slot < 0) {
        Raise("Illegal socket index");
        return;
    }
    const char* host = ZVArgString(argc, args, 1);
    const int32_t port = ZVArgInt32(argc, args, 2);
    zvSocket* socket = PlainSocket(slot);
    if (!socket) return;
    // A WebSocket goes through Net_ConnectAndLogin even in a raw connect; the last flag is what
    // differs from network_connect.
    if (socket->type == NET_WEBSOCKET) {
        SetResult(result, Net_ConnectAndLogin(socket, host, port, false));
        return;
    }
    // Matches what AcceptOne does on the other side, where clients of a raw server have framed
    // cleared as well.
    socket->framed = false;
    const int rc = socket->Connect(host, port);
    SetResult(result, rc);
}

// The bytes of a buffer argument: null when there is no such buffer or the
// size is negative or beyond the buffer (nothing is sent then).
const uint8_t* BufferBytes(int32_t index, int32_t size) {
    // The result points into the buffer itself and is no copy, so it is good only while the buffer
    // lives. For a buffer of 100 bytes the sizes 0 to 100 pass, while 101 and -1 give null.
    IBuffer* buffer = GetIBuffer(index);
    if (!buffer || size < 0 || size > buffer->size) return nullptr;
    return buffer->data;
}

// The arguments are slot, buffer and size. A missing socket or unusable buffer leaves the result
// at -1 without an error.
void Send(RValue* result, int argc, RValue* args, bool framed) {
    SetResult(result, -1);
    const int32_t slot = ZVArgInt32(argc, args, 0);
    const int32_t size = ZVArgInt32(argc, args, 2);
    zvSocket* socket = Net_SlotSocket(slot);
    const uint8_t* bytes = BufferBytes(ZVArgInt32(argc, args, 1), size);
    if (!socket || !bytes) return;
    int64_t sent;
    // The WebSocket test comes first because that type has its own send for both cases and takes
    // framed as a flag.
    if (socket->type == NET_WEBSOCKET)
        sent = WebSocket_Send(socket, bytes, size, framed);
    else if (framed)
        sent = Net_SendFramed(socket, bytes, size);
    else
        sent = socket->Send(bytes, size);
    SetResult(result, static_cast<double>(sent));
}

void F_NetworkSendPacket(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Send(result, argc, args, true); }
void F_NetworkSendRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Send(result, argc, args, false); }

// The arguments are slot, host, port, buffer and size. A raw send goes out as a plain datagram
// even on a socket marked reliable, so it gets no sequence number and no resends.
void SendUdp(RValue* result, int argc, RValue* args, bool raw) {
    SetResult(result, -1);
    const int32_t slot = ZVArgInt32(argc, args, 0);
    const char* host = ZVArgString(argc, args, 1);
    const int32_t port = ZVArgInt32(argc, args, 2);
    const int32_t size = ZVArgInt32(argc, args, 4);
    zvSocket* socket = Net_SlotSocket(slot);
    const uint8_t* bytes = BufferBytes(ZVArgInt32(argc, args, 3), size);
    if (!socket || !bytes || !host) return;
    if (!raw && socket->reliable) {
        // The slot number is passed and not the pointer: the packet may be resent seconds later,
        // when the socket has to be looked up again.
        SetResult(result, static_cast<double>(Reliable_Send(slot, host, port, bytes, size)));
        return;
    }
    SetResult(result, Net_SendDatagram(socket, host, port, bytes, size, !raw));
}

void F_NetworkSendUdp(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { SendUdp(result, argc, args, false); }
void F_NetworkSendUdpRaw(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { SendUdp(result, argc, args, true); }

void F_NetworkSendBroadcast(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResult(result, -1);
    const int32_t slot = ZVArgInt32(argc, args, 0);
    const int32_t port = ZVArgInt32(argc, args, 1);
    const int32_t index = ZVArgInt32(argc, args, 2);
    const int32_t size = ZVArgInt32(argc, args, 3);
    // A missing buffer raises an error here, while a size that does not fit the buffer falls
    // through to the quiet -1 below.
    if (!GetIBuffer(index)) {
        Raise("Illegal Buffer ID");
        return;
    }
    zvSocket* socket = Net_SlotSocket(slot);
    const uint8_t* bytes = BufferBytes(index, size);
    if (!socket || !bytes) return;
    const int rc = socket->Broadcast(port, bytes, size);
    // Success reports the size asked for, not what Broadcast returned: with a size of 64, a result
    // of 0 or more gives 64 and a result of -1 gives -1.
    SetResult(result, rc < 0 ? rc : size);
}

void F_NetworkResolve(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    uint32_t address = 0;
    // The text starts empty and is written only after a successful lookup, so a name that does not
    // resolve returns an empty string.
    char text[INET_ADDRSTRLEN] = "";
    if (Net_Resolve(ZVArgString(argc, args, 0), &address)) {
        in_addr a;
        // No byte swap: s_addr is in network order, and the address is stored as Net_Resolve
        // delivered it.
        a.s_addr = address;
        inet_ntop(AF_INET, &a, text, sizeof text);
    }
    ZVCreateString(result, text);
}

void F_NetworkDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) { Net_Destroy(ZVArgInt32(argc, args, 0)); }

void F_NetworkSetTimeout(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResult(result, 0);
    zvSocket* socket = Net_SlotSocket(ZVArgInt32(argc, args, 0));
    if (!socket) return;
    SetResult(result, socket->SetTimeouts(ZVArgInt32(argc, args, 1), ZVArgInt32(argc, args, 2)));
}

// For settings 0 and 1 the second argument is the value of a global; for 2 to 4 it is the slot of
// a plain socket. The result is 0 unless setting 4 supplies its own or the setting is unknown,
// which gives -1.
void F_NetworkSetConfig(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    SetResult(result, 0);
    const int32_t setting = ZVArgInt32(argc, args, 0);
    switch (setting) {
    // In milliseconds. Net_ConnectProgress reads it at each check, so a change also applies to
    // connects already under way.
    case 0: Net_ConnectTimeLimitMs = ZVArgInt32(argc, args, 1); return;
    case 1: Net_NonBlockingConnect = ZVArgBool(argc, args, 1); return;
    case 2:
    case 3:
    case 4: {
        zvSocket* socket = PlainSocket(ZVArgInt32(argc, args, 1));
        if (!socket) return;
        // Setting 2 turns reliable sending on for the socket and setting 3 turns it off.
        if (setting == 4)
            SetResult(result, socket->DisableLinger());
        else
            socket->reliable = setting == 2;
        return;
    }
    default:
        Raise("network_set_config : unknown parameter");
        SetResult(result, -1);
    }
}

}  // namespace

// The number after each function is its argument count, one more than the highest index the
// function reads: network_send_udp reads 0 to 4 and is registered with 5. Change both together.
void Net_RegisterFunctions() {
    Net_Init();
    Function_Add("network_create_socket", F_NetworkCreateSocket, 1);
    Function_Add("network_create_socket_ext", F_NetworkCreateSocketExt, 2);
    Function_Add("network_create_server", F_NetworkCreateServer, 3);
    Function_Add("network_create_server_raw", F_NetworkCreateServerRaw, 3);
    Function_Add("network_connect", F_NetworkConnect, 3);
    Function_Add("network_connect_raw", F_NetworkConnectRaw, 3);
    Function_Add("network_send_packet", F_NetworkSendPacket, 3);
    Function_Add("network_send_raw", F_NetworkSendRaw, 3);
    Function_Add("network_send_broadcast", F_NetworkSendBroadcast, 4);
    Function_Add("network_send_udp", F_NetworkSendUdp, 5);
    Function_Add("network_send_udp_raw", F_NetworkSendUdpRaw, 5);
    Function_Add("network_resolve", F_NetworkResolve, 1);
    Function_Add("network_destroy", F_NetworkDestroy, 1);
    Function_Add("network_set_timeout", F_NetworkSetTimeout, 3);
    Function_Add("network_set_config", F_NetworkSetConfig, 2);
}

// The runner's steps.
void Network_RegisterFunctions() { Net_RegisterFunctions(); }
void Network_DestroyAll() { Net_CloseAll(); }
void Network_Poll() { Net_Poll(); }
