// The game's networking: TCP, UDP and WebSocket sockets named by slots of a
// 64-slot table, framed and raw servers, the login handshake, reliable UDP,
// the once-a-frame poll and the networking events (Other event 68).
// Everything runs on the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class IBuffer;
struct zvServer;

// Socket types game code passes.
constexpr int32_t NET_TCP = 0;
constexpr int32_t NET_UDP = 1;
constexpr int32_t NET_BLUETOOTH = 2;
constexpr int32_t NET_WEBSOCKET = 6;

// Connection states.
constexpr int32_t NET_STATE_NEW = 0;
constexpr int32_t NET_STATE_LOGIN = 1;
constexpr int32_t NET_STATE_CONNECTED = 2;
constexpr int32_t NET_STATE_CLOSED = 3;
constexpr int32_t NET_STATE_UPGRADE = 4;

// The framed header: magic, header size, payload length (little-endian).
constexpr uint32_t NET_FRAMED_MAGIC = 0xDEADC0DEu;
constexpr uint32_t NET_FRAMED_HEADER = 12;
// Debugger packets: magic, 44, total length.
constexpr uint32_t NET_DEBUG_MAGIC = 0xBE11C0DEu;
constexpr uint32_t NET_DEBUG_HEADER = 44;
// A framed or debugger header claiming more than this closes the connection.
constexpr uint32_t NET_MAX_PACKET = 64u * 1024u * 1024u;
// A debugger link's requests are smaller still.
constexpr uint32_t NET_DEBUG_MAX_REQUEST = 16u * 1024u * 1024u;
// Sends never wait for the peer: what the system does not take at once waits
// in the socket's queue and goes out as the peer reads. A queue that would
// pass this (the largest message and its frame header) drops the link.
constexpr int64_t NET_MAX_QUEUED = static_cast<int64_t>(NET_MAX_PACKET) + 64;
// A control frame (close, ping, pong) carries at most this much (RFC 6455).
constexpr uint64_t NET_MAX_CONTROL_FRAME = 125;
// A client that has not logged in this long after it connected is dropped,
// freeing its slot; the client side waits as long for each handshake step.
constexpr int64_t NET_LOGIN_TIME_LIMIT_MS = 5000;

// The login handshake, shared by every client and server of the system (the
// tests' peers copy these values): the server's greeting (17 characters and
// a NUL), the client's login (word 1, word 2, 16, reserved) and the server's
// answer (word 1, word 2, 12).
constexpr char NET_GREETING[18] = "QXA Hello Player!";
constexpr uint32_t NET_CLIENT_WORD1 = 0x31415851u;  // "QXA1"
constexpr uint32_t NET_CLIENT_WORD2 = 0x544E4C43u;  // "CLNT"
constexpr uint32_t NET_SERVER_WORD1 = 0x31415851u;  // "QXA1"
constexpr uint32_t NET_SERVER_WORD2 = 0x52565253u;  // "SRVR"
// What a full server tells a client it refuses (no NUL).
constexpr char NET_REFUSAL[] = "QX:BYE";

constexpr int32_t NET_SLOTS = 64;
constexpr int32_t NET_MAX_CLIENTS = 1014;
constexpr int32_t NET_CLIENT_SET = 1024;

struct zvSocket {
    explicit zvSocket(int32_t type);
    // An accepted client around its descriptor.
    zvSocket(int32_t type, int descriptor, int32_t receiveCapacity);
    ~zvSocket();
    zvSocket(const zvSocket&) = delete;
    zvSocket& operator=(const zvSocket&) = delete;

    int Open();
    int SetupListener();
    // Binds to the port on one IPv4 address (dotted text), or on every
    // address when none is given, as game servers do.
    int Bind(int port, const char* address = nullptr);
    int Listen(int backlog);
    int Accept();
    int SetTimeouts(int readMs, int writeMs);
    int DisableLinger();
    void PeerText();
    int Connect(const char* host, int port);
    // Sends what the system takes at once and queues the rest (or, when
    // bytes already wait, all of it): the length on success, -1 on an error
    // or when the queue would pass NET_MAX_QUEUED (the link is then closed
    // and marked dropped).
    int64_t Send(const void* data, int64_t length);
    // Sends what waits in the queue as far as the peer takes it; false when
    // the link failed (it is then closed and marked dropped).
    bool Flush();
    int64_t Receive(void* destination, int64_t length);
    int32_t Available();
    int64_t ReadAvailable(int64_t wanted);
    int SendTo(const char* host, int port, const void* data, int64_t length);
    int64_t ReceiveFrom(void* destination, int64_t length);
    int Broadcast(int port, const void* data, int64_t length);
    void Close();
    // Frames to a peer are masked unless a server accepted this socket.
    bool IsClient() const { return server == nullptr && !accepted; }

    int descriptor = -1;
    int broadcastDescriptor = -1;
    int32_t type = NET_TCP;
    int32_t transferFlags = 0;
    int32_t state = NET_STATE_NEW;
    bool debugger = false;
    bool connecting = false;
    bool handshakeWanted = false;
    bool framed = false;
    bool handshakePending = false;
    bool reliable = false;
    bool accepted = false;          // made by a server's accept (frames go unmasked)
    bool awaitingUpgrade = false;   // the HTTP answer is read raw
    // Set while the socket's bytes are being handed to game code: a destroy
    // from inside an event closes it and leaves the deleting to the reader.
    int32_t busy = 0;
    bool doomed = false;
    char webSocketKey[32] = {0};          // the key of the upgrade request
    std::vector<uint8_t> upgradeAnswer;   // the HTTP answer read so far
    std::vector<uint8_t> outgoing;  // bytes waiting to be sent, from outgoingAt on
    size_t outgoingAt = 0;
    bool dropped = false;           // closed by the send queue; its poll reports it
    int64_t loginStart = 0;         // when an accepted client was greeted
    int32_t handshakeStep = 0;
    int64_t stepStart = 0;
    int64_t connectStart = 0;
    IBuffer* replyBuffer = nullptr;
    std::vector<uint8_t> receive;    // size = capacity; `received` bytes of it hold data
    int64_t received = 0;
    std::vector<uint8_t> sendScratch;
    std::vector<uint8_t> partialPacket;
    std::vector<uint8_t> partialFrame;
    std::vector<uint8_t> message;
    int32_t id = -1;
    std::string hostName;  // the host as the game named it to Connect
    char addressText[64] = {0};
    int32_t port = 0;
    int32_t otherPort = 0;
    int32_t readTimeout = 120;
    int32_t writeTimeout = 120;
    zvServer* server = nullptr;
};

struct zvServer {
    zvServer();
    ~zvServer();
    zvServer(const zvServer&) = delete;
    zvServer& operator=(const zvServer&) = delete;

    // The listener on port, bound to address (every address when null).
    int Open(int32_t type, int port, int32_t maxClients, bool debuggerServer, const char* address = nullptr);
    void Update();
    bool RemoveClient(zvSocket* socket);
    // Called for each message cut from a client's bytes and each datagram.
    void HandleMessage(zvSocket* client, const uint8_t* bytes, int32_t length);

    zvSocket* listener = nullptr;
    std::vector<zvSocket*> clients;  // entry 0 is the listening socket
    std::vector<uint8_t> receive;
    int32_t replyBufferSize = 131072;
    int32_t id = -1;
    bool raw = false;
    int32_t type = NET_TCP;
    int32_t maxClients = NET_MAX_CLIENTS;
    int32_t clientCount = 0;
    int32_t busy = 0;  // as zvSocket::busy
    bool doomed = false;

private:
    void UpdateTcp();
    void UpdateUdp();
    void AcceptOne();
    void ClientGone(zvSocket* client);
};

struct NetSlot {
    bool inUse = false;
    bool serverOwned = false;
    zvSocket* socket = nullptr;
    zvServer* server = nullptr;
};
extern NetSlot Net_Table[NET_SLOTS];

// Settings of network_set_config.
extern int32_t Net_ConnectTimeLimitMs;  // 50000
extern bool Net_NonBlockingConnect;     // false

// Clears the table (the registrar does this at start-up) and makes sure
// SIGPIPE and SIGIO cannot end the process.
void Net_Init();
// The lowest free slot, or -1.
int32_t Net_FreeSlot();
// The socket of a slot in use (a server's listening socket), or null.
zvSocket* Net_SlotSocket(int32_t slot);
// IPv4 of the host ("localhost", dotted text, or the resolver's first answer).
bool Net_Resolve(const char* host, uint32_t* addressNetworkOrder);
// The resolver's error code of the last failed lookup.
extern int32_t Net_LastError;
// The "-networkdebug" dump of some bytes after a prefix.
void Net_Dump(const char* prefix, const void* bytes, int64_t length);

// --- Framing.
int64_t Net_SendFramed(zvSocket* socket, const void* data, int64_t length);
int Net_SendDatagram(zvSocket* socket, const char* host, int port, const void* data, int64_t length, bool framed);
int64_t WebSocket_Send(zvSocket* socket, const void* data, int64_t length, bool framed);
// Sends a control frame (pong, close) with the socket's frame rules.
int64_t WebSocket_SendFrame(zvSocket* socket, int opcode, const void* data, int64_t length);

// A run of received bytes being cut into messages. Begin joins the socket's
// kept bytes (partial packet or partial frame) in front of the new bytes.
struct NetRun {
    std::vector<uint8_t> joined;
    std::vector<uint8_t> out;  // an assembled WebSocket message being handed out
    uint8_t* at = nullptr;
    int64_t left = 0;
};
void Net_RunBegin(NetRun* run, std::vector<uint8_t>* kept, uint8_t* bytes, int64_t length);
// Results of the cutters.
constexpr int NET_CUT_NONE = 0;     // nothing more in the run (what is incomplete is kept)
constexpr int NET_CUT_MESSAGE = 1;  // *message / *length hold one message
constexpr int NET_CUT_CLOSE = -1;   // a header claims too much: the connection must close
// The next framed, debugger or raw message of the run.
int Net_NextPacket(zvSocket* socket, NetRun* run, const uint8_t** message, int64_t* length);
// The next complete WebSocket message of the run (control frames answered).
int WebSocket_NextMessage(zvSocket* socket, NetRun* run, uint8_t** message, int64_t* length);
// Delivers one message (the framed header stripped) as a data event.
void Net_PostData(zvSocket* socket, const uint8_t* bytes, int64_t length);
// Reads what is readable and hands each message on: false when nothing came
// (the connection is gone) or a header claimed too much.
bool Net_ReceiveStream(zvSocket* socket, zvServer* server);
// Cuts a received byte run as Net_ReceiveStream does (tests and fuzzing).
bool Net_CutAndDeliver(zvSocket* socket, zvServer* server, uint8_t* bytes, int64_t length);
void Net_ReceiveDatagrams(zvSocket* socket);

// --- The handshake.
int Net_ConnectAndLogin(zvSocket* socket, const char* host, int port, bool framed);
// 0 failed, 1 in progress, 2 done.
int Net_HandshakeStep(zvSocket* socket);
int64_t WebSocket_SendUpgrade(zvSocket* socket);
// The Host header's value of the upgrade: the host as named, and ":port"
// unless the port is 80.
std::string WebSocket_HostHeader(const zvSocket* socket);
// 0 failed, 1 upgraded, 2 upgraded with the login sent; with a time limit
// of 0, -1 while the answer's headers have not all arrived.
int WebSocket_AwaitUpgrade(zvSocket* socket, int timeLimitMs, bool framed);
// Checks an upgrade answer held in memory against the key that was sent: 0
// failed, else the offset just after its headers (-1: no blank line yet).
int64_t WebSocket_CheckAnswer(const char* key, const uint8_t* bytes, int64_t length);
// The Sec-WebSocket-Accept text for a key (29 characters and a NUL).
void WebSocket_AcceptFor(const char* key, char out[32]);
// Up to `wanted` bytes (one message on an upgraded WebSocket) within the
// time limit, serving every server while it waits; the byte count.
int64_t ReadWithin(zvSocket* socket, int timeLimitMs, int64_t wanted, std::vector<uint8_t>* out);

// --- Servers, the poll and events.
int32_t Net_FreeSocketSlot(zvSocket* socket);
void Net_Destroy(int32_t slot);
void Net_CloseAll();
void Net_Poll();
void Net_ConnectProgress(zvSocket* socket);
void Net_ConnectionEvent(int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort, const char* address,
                         bool connected);
void Net_ConnectResultEvent(zvSocket* socket, bool succeeded);
void Net_DataEvent(zvSocket* socket, int32_t bufferIndex, int64_t size);
// The networking event map (-1 until the first event).
int32_t Net_EventMap();
// Its index, held by the data structures, which set it to -1 when they are
// all destroyed at game end.
extern int32_t Network_CurrentMapIndex;
// Tests: events go to this sink (with the filled map) instead of the game.
typedef void (*NetEventSink)(int32_t mapIndex);
void Net_SetEventSink(NetEventSink sink);

// --- Reliable UDP.
// Bounds on what senders can make the receiver keep: peer records (the one
// heard from longest ago gives way; silent ones expire) and queued packets.
constexpr int32_t RELIABLE_MAX_PEERS = 1024;
constexpr int64_t RELIABLE_PEER_EXPIRY_US = 60000000;
constexpr int32_t RELIABLE_MAX_QUEUED = 16384;
int64_t Reliable_Send(int32_t socketId, const char* host, int port, const void* data, int64_t size);
// The payload of an accepted datagram (false: dropped or consumed).
bool Reliable_Filter(int32_t socketId, const uint8_t* datagram, int64_t length, const char* address, int port,
                     const uint8_t** payload, int64_t* payloadLength);
bool Reliable_Record(int32_t socketId, const char* address, int port, uint32_t sequence);
void Reliable_Tick();
// Forgets the queued packets and peer records of a socket id (it is going).
void Reliable_ForgetSocket(int32_t socketId);
// Everything (game end).
void Reliable_Reset();
int32_t Reliable_QueueLength();
int32_t Reliable_PeerCount();
// The clock of the peer table and the resend queue (tests; null: the real one).
void Reliable_SetClock(int64_t (*clock)());

// --- Builtins.
void Net_RegisterFunctions();
