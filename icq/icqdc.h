// Direct connections between clients: the manager (TicqDCM, created by each
// log-in as TDirectControl) that listens on a port of the port range, keeps
// the table of peers the server announced online, opens or accepts one
// message connection per peer, runs the peer handshake, frames peer packets,
// drops idle connections and hands every packet the handshake does not take
// to its owner; and the connection classes. The file-transfer connections
// and the manager's file operations are in icqft.h / icqft.cpp.
//
// Everything runs on the main thread. A connection is never freed inside one
// of its own events: the manager unhooks it at once and frees it from a
// posted call once no event of it is running. Any handler may delete the
// manager; code that calls out checks that it is still alive.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "icq/icqserver.h"
#include "icq/icqsock.h"
#include "icq/icqtypes.h"
#include "icq/peerpkts.h"
#include "icq/threadtimer.h"
#include "platform/core/component.h"

namespace icq {

class TicqDCM;
class TicqBaseDC;

// Milliseconds a message connection may stay silent before the idle check drops it.
inline constexpr uint32_t kPeerIdleMs = 324000;
inline constexpr uint32_t kIdleCheckMs = 1000;
// Accepted callers that have not yet named themselves in a PEER_INIT, at most.
inline constexpr size_t kMaxUnnamedPeers = 16;

// Texts of the peer handshake and of file packets.
inline constexpr const char* kPeerErrVersion =
    "Can not estabilish direct connection due to client using an unsupported protocol version.";
inline constexpr const char* kPeerErrSecurity =
    "Can not estabilish direct connection due to security issues.";
inline constexpr const char* kPeerErrProxy =
    "Can not estabilish direct connection due to client using an unsupported proxy type.";
inline constexpr const char* kPeerErrPacket = "Can not estabilish direct connection due to Packet Error.";
inline constexpr const char* kPeerErrOverrun = "Buffer Overrun Error";

struct TDirectProxySettings {
  TProxyType ProxyType = P_NONE;
  AnsiString ProxyHost;
  uint16_t ProxyPort = 0;
  AnsiString ProxyUserID;
  bool ProxyAuth = false;
  AnsiString ProxyPass;
  bool ProxyResolve = false;
};

// One peer of the table.
struct TDirectUserRec {
  uint32_t UIN = 0;
  uint32_t Cookie = 0;
  // Network order.
  uint32_t ExtIP = 0;
  uint32_t IntIP = 0;
  uint16_t Port = 0;
  // The handshake has completed on the message connection.
  bool Connected = false;
  uint32_t LastActivity = 0;
  // Connections of the manager's list, or nullptr.
  TicqBaseDC* Message = nullptr;
  TicqBaseDC* ReceiveFile = nullptr;
  TicqBaseDC* SendFile = nullptr;
  TicqBaseDC* Chat = nullptr;
};

using TOnDCError = std::function<void(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg)>;
using TOnDCPktDump =
    std::function<void(TObject* Sender, const void* Buffer, uint32_t BufLen, bool Incoming, uint32_t UIN)>;
// A whole frame (its LE16 length first) that no connection took.
using TOnDCHandle = std::function<void(TObject* Sender, uint32_t UIN, const uint8_t* Pkt, uint32_t Len)>;

// Event codes of file connections.
inline constexpr int DC_EVENT_FT_INIT = 2;
inline constexpr int DC_EVENT_FT_START = 4;
inline constexpr int DC_EVENT_FT_DATA = 8;
inline constexpr int DC_EVENT_FT_FINISH = 16;
inline constexpr int DC_EVENT_SEND_START = 32;
inline constexpr int DC_EVENT_SEND_DATA = 64;
inline constexpr int DC_EVENT_SEND_FINISH = 128;

// One peer connection and its socket.
class TicqBaseDC : public TObject {
 public:
  // User: the peer's record; nullptr gives the connection a temporary record
  // of its own (an accepted peer that has not named itself yet).
  TicqBaseDC(TicqDCM& Owner, std::unique_ptr<TMySocket> Socket, TDirectUserRec* User, bool Incoming);
  ~TicqBaseDC() override;

  virtual void OnIntError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg);
  virtual bool Start() = 0;
  virtual void Stop() = 0;
  // Sends Body as one frame behind its length; false (and the connection is
  // dropped) when the socket is not connected.
  virtual bool SendFrame(const uint8_t* Body, uint32_t Len);
  bool SendData(const TRawPkt& Pkt) { return SendFrame(Pkt.Data, Pkt.Len); }
  // Frame: a whole frame with its length field. True when it was consumed.
  virtual bool HandlePacket(const uint8_t* Frame, uint32_t Len);

  TicqDCM& Owner() const { return owner_; }
  uint32_t UIN() const { return uin_; }
  uint16_t Port() const { return port_; }
  bool Incoming() const { return incoming_; }
  TDirectUserRec* User() const { return user_; }
  TMySocket* Socket() const { return socket_.get(); }
  // The peer's PEER_INIT has passed the checks.
  bool Verified() const { return verified_; }
  const TDirectProxySettings& Proxy() const { return proxy_; }

 protected:
  friend class TicqDCM;
  // The socket's events.
  virtual void HandleConnect();
  void HandleReceive(const void* Buffer, uint32_t Len);
  // The socket failed or closed, or the connection is dropped for what the
  // peer sent.
  virtual void HandleClosed();
  // Unconsumed frames go up only from a verified message connection.
  virtual bool PassesUp() const { return false; }
  // Port named in this connection's PEER_INIT.
  virtual uint32_t InitPort() const;
  // The longest frame the peer may send on this connection; a longer one is
  // an overrun.
  virtual uint32_t MaxFrame() const { return kPeerMaxFrame; }
  // An accepted caller that has not named itself yet.
  bool Unnamed() const { return tempUser_ && user_ == tempUser_.get(); }

  void BindSocket();
  // Releases the socket without further events.
  void Detach();
  void SendInit();
  // The handshake of PEER_INIT and PEER_INIT2; false when the frame is
  // neither.
  bool HandleHandshake(const uint8_t* Frame, uint32_t Len);
  // Reports a packet error of a file connection and drops it.
  void PacketError();
  void Touch();

  // Holds off the posted free while an event of the connection runs.
  struct Busy {
    explicit Busy(TicqBaseDC& C) : alive(C.alive_), c(&C) { ++c->busy_; }
    ~Busy();
    std::shared_ptr<bool> alive;
    TicqBaseDC* c;
  };

  TicqDCM& owner_;
  uint32_t uin_ = 0;
  uint16_t port_ = 0;
  bool incoming_ = false;
  TDirectProxySettings proxy_;
  TDirectUserRec* user_ = nullptr;
  std::unique_ptr<TDirectUserRec> tempUser_;
  std::unique_ptr<TMySocket> socket_;
  std::array<uint8_t, 2 + kFileFrameMax> frame_{};
  uint32_t fill_ = 0;
  uint32_t expected_ = 0;
  uint32_t ownUIN_ = 0;
  bool verified_ = false;
  bool detached_ = false;
  int busy_ = 0;
  // Cleared by the destructor.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The message connection of a peer.
class TicqDCnormal : public TicqBaseDC {
 public:
  using TicqBaseDC::TicqBaseDC;
  // An outgoing connection connects to the peer's external address and port.
  bool Start() override;
  void Stop() override;
  bool HandlePacket(const uint8_t* Frame, uint32_t Len) override;

 protected:
  bool PassesUp() const override { return verified_; }
};

// Chat connections are never created; the class only completes the set.
class TicqDCChat : public TicqBaseDC {
 public:
  using TicqBaseDC::TicqBaseDC;
  bool Start() override { return false; }
  void Stop() override {}
};

class TicqDCM : public TObject {
 public:
  explicit TicqDCM(uint32_t OwnUIN);
  ~TicqDCM() override;

  // A peer announced online: a known one has its addresses and cookie
  // replaced and all its connections dropped.
  virtual void AddUser(uint32_t UIN, uint32_t Cookie, uint32_t ExtIP, uint32_t IntIP, uint16_t Port);
  void DeleteUser(uint32_t UIN);
  bool GetUserIndex(uint32_t UIN, int& Index) const;
  TDirectUserRec* FindUser(uint32_t UIN) const;
  int UserCount() const { return static_cast<int>(users_.size()); }
  // Unhooks the connection (list, peer references, socket) at once and frees
  // it once none of its events runs; empties the reference.
  void DeleteDC(TicqBaseDC*& Connection);
  // Opens the message connection to a known peer that is not connected and
  // waits (running the main loop) until the handshake completes, at most
  // about 3.1 s.
  void EstabilishConnection(uint32_t UIN);
  // The peer's Connected flag, after one attempt to connect when it was not
  // set; false for an unknown peer.
  bool ConnectionEstabilished(uint32_t UIN);
  // Sends on the peer's message connection; false when it is not connected.
  bool SendData(uint32_t UIN, const TRawPkt& Pkt);

  uint32_t OwnUIN() const { return ownUIN_; }
  uint32_t ExtIP() const { return own_.ExtIP; }
  uint32_t IntIP() const { return own_.IntIP; }
  virtual uint16_t ListenPort() const { return listenPort_; }
  // The connection cookie this client announced to the server; a peer's
  // PEER_INIT must carry it.
  uint32_t OwnCookie() const { return ownCookie_; }
  void SetOwnCookie(uint32_t Value) { ownCookie_ = Value; }
  void SetProxy(const TDirectProxySettings& Settings) { proxy_ = Settings; }
  const TDirectProxySettings& Proxy() const { return proxy_; }
  TicqBaseDC* LastAccepted() const { return lastAccepted_; }
  size_t ConnectionCount() const { return connections_.size(); }
  TSrvSocket& Server() { return *server_; }
  bool Destroying() const { return destroying_; }

  // The idle check, run every kIdleCheckMs by the idle timer.
  void OnIdleTimeOut(TObject* Sender);

  // ---- file transfer (icqft.cpp)
  // Creates the sending connection for the peer (replacing an earlier one)
  // for the request of sequence RequestSeq; false for an unknown peer.
  bool SetFileRecord(uint32_t UIN, const TSendFileRec& Rec, uint16_t RequestSeq);
  // Creates the receiving connection on a new port of the range (replacing an
  // earlier one) and starts listening; false for an unknown peer or when no
  // port listens.
  bool AddFileUser(uint32_t UIN, uint16_t& Port, const TFTRequestRec& RequestRec);
  // The receiver accepted the request of sequence Seq: the sending connection
  // connects to its port. An answer to a request replaced meanwhile is
  // ignored; to one cancelled meanwhile, a connection to its port closes at
  // once, so that the receiver does not wait for a sender.
  void AddSendFileUser(uint32_t UIN, uint16_t Port, uint16_t Seq);
  // The receiver refused the request of sequence Seq: the sending connection
  // ends as aborted.
  void FileRefused(uint32_t UIN, uint16_t Seq);
  // The application cancels: the connection ends, and its finish event says
  // the transfer was aborted (unless it had ended already).
  void StopFileSending(uint32_t UIN);
  void StopFileReceiving(uint32_t UIN);
  // The peer went offline: a transfer with it that is still waiting (for
  // the receiver's answer, or for the sender to connect) ends as aborted,
  // since nobody is left to answer or to connect. Transfers under way go on
  // as long as their connections do.
  void EndWaitingTransfers(uint32_t UIN);
  // Ends every transfer with every peer as StopFileSending and
  // StopFileReceiving do, each told as aborted.
  void StopTransfers();
  // Both transfers with one peer, as StopFileSending and StopFileReceiving
  // end them; false when a handler told of it destroyed this object.
  bool StopFileTransfers(uint32_t UIN);
  // Sends on the peer's receiving connection.
  bool SendDataFile(uint32_t UIN, const TRawPkt& Pkt);
  // Raises the file-transfer event Code for the connection.
  void HandleDCEvent(TicqBaseDC* Connection, int Code);

  TOnDCError OnError;
  TOnDCPktDump OnPktDump;
  TOnDCHandle OnHandle;
  TOnFTInit OnFTInit;
  TOnFTStart OnFTStart;
  TOnFTFileData OnFTFileData;
  TOnFTFinish OnFTFinish;
  TOnSendFileStart OnSendFileStart;
  TOnSendFileData OnSendFileData;
  TOnSendFileFinish OnSendFileFinish;

 protected:
  friend class TicqBaseDC;
  friend class TicqDCnormal;
  friend class TicqDCRecvFile;
  friend class TicqDCSendFile;

  void OnSrvSockConnect(TObject* Sender, std::unique_ptr<TMySocket>& Socket);
  TicqBaseDC* Add(std::unique_ptr<TicqBaseDC> Connection);
  // Drops a connection whose socket failed or closed.
  void DropConnection(TicqBaseDC* Connection);
  void ReportError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg);
  void Dump(const void* Buffer, uint32_t Len, bool Incoming, uint32_t UIN);
  void Unconsumed(TicqBaseDC* Connection, const uint8_t* Frame, uint32_t Len);
  // Starts a listening server on a free port of the range; 0 when none.
  static uint16_t Listen(TSrvSocket& Server);
  void FreeLater();
  std::shared_ptr<bool> Alive() const { return alive_; }

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<TSrvSocket> server_;
  TicqBaseDC* lastAccepted_ = nullptr;
  uint16_t listenPort_ = 0;
  TDirectProxySettings proxy_;
  TDirectUserRec own_;
  bool destroying_ = false;
  std::unique_ptr<TTHreadTimer> idleTimer_;
  uint32_t ownUIN_ = 0;
  uint32_t ownCookie_ = 0;
  std::vector<std::unique_ptr<TicqBaseDC>> connections_;
  std::vector<std::unique_ptr<TDirectUserRec>> users_;
  // Unhooked connections waiting to be freed.
  std::vector<std::unique_ptr<TicqBaseDC>> graveyard_;
  bool freePosted_ = false;
};

class TDirectControl : public TicqDCM {
 public:
  using TicqDCM::TicqDCM;
};

using TDirectControlFactory = std::function<std::unique_ptr<TDirectControl>(uint32_t UIN)>;
// Creates the manager of one log-in of UIN.
std::unique_ptr<TDirectControl> CreateDirectControl(uint32_t UIN);
// Replaces the class the factory creates (tests); an empty factory restores
// the default.
void SetDirectControlFactory(TDirectControlFactory Factory);

}  // namespace icq
