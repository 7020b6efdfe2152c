// File transfer over direct connections: the receiving connection, which
// listens on a port of its own until the sender connects, and the sending
// connection, which connects to the port the receiver named and sends the
// blocks the application fills, paced by a thread timer. The manager's file
// operations (icqdc.h) are defined in icqft.cpp too.
//
// Receiver: FILE_INIT -> FILEINITACK and OnFTInit; FILE_START -> OnFTStart,
// answered by FTStartResponse with FILE_INIT2; FILE_DATA -> OnFTFileData;
// OnFTFinish once, after the last block of the last file or, aborted, when
// the connection ends before it or the application cancels.
// Sender: the receiver's PEER_INIT -> PEER_ACK and FILE_INIT; FILEINITACK ->
// FILE_START; FILE_INIT2 -> data blocks until the application marks the last
// one; then the next file or the end. Blocks go out for as long as the socket
// takes them; the send timer only paces a sender whose socket is full.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "icq/icqdc.h"

namespace icq {

// The folder (with its closing separator), name and size of a file to send;
// false when it is no readable regular file or is 4 GiB or larger.
bool DescribeFile(const AnsiString& FullName, AnsiString& Path, AnsiString& Name, uint32_t& Size);

class TicqDCRecvFile : public TicqBaseDC {
 public:
  TicqDCRecvFile(TicqDCM& Owner, TDirectUserRec* User, const TFTRequestRec& Request);
  ~TicqDCRecvFile() override;

  // Listens on a free port of the range; the port, 0 when none listens.
  uint16_t Listen();
  bool Start() override;
  // Before the sender connected the listening stops; afterwards the
  // connection closes.
  void Stop() override;
  bool HandlePacket(const uint8_t* Frame, uint32_t Len) override;

  bool ClientConnected() const { return clientConnected_; }
  const TFTRequestRec& Request() const { return request_; }
  // OnFTFinish has been raised.
  bool Finished() const { return finished_; }

 protected:
  friend class TicqDCM;
  void HandleClosed() override;
  // A FILE_DATA frame.
  bool HandleData(const uint8_t* Frame, uint32_t Len);
  // Raises OnFTFinish unless it was raised already.
  void Finish(bool Aborted);
  uint32_t InitPort() const override { return port_; }
  // A FILE_DATA frame carries a whole block after its command byte.
  uint32_t MaxFrame() const override { return kFileFrameMax; }
  void OnAccept(std::unique_ptr<TMySocket>& Socket);

  std::unique_ptr<TSrvSocket> server_;
  bool clientConnected_ = false;
  TFTRequestRec request_;
  // Announced by FILE_INIT.
  bool initReceived_ = false;
  uint32_t fileCount_ = 0;
  uint32_t totalSize_ = 0;
  uint32_t speed_ = 0;
  AnsiString nick_;
  TFTStartRec startRec_;
  // The file in progress (from FILE_START until its last byte).
  bool inFile_ = false;
  AnsiString fileName_;
  uint32_t fileSize_ = 0;
  uint32_t received_ = 0;
  // The block of the last FILE_DATA, valid during its event.
  const uint8_t* data_ = nullptr;
  uint32_t dataLen_ = 0;
  bool lastPacket_ = false;
  // Files that have arrived whole.
  uint32_t filesDone_ = 0;
  bool finished_ = false;
  bool aborted_ = false;
};

class TicqDCSendFile : public TicqBaseDC {
 public:
  TicqDCSendFile(TicqDCM& Owner, TDirectUserRec* User, const TSendFileRec& Rec);
  ~TicqDCSendFile() override;

  // Connects to the peer's external address and PeerPort.
  bool Start() override;
  void Stop() override;
  bool HandlePacket(const uint8_t* Frame, uint32_t Len) override;

  bool Started() const { return started_; }
  const TSendFileRec& Rec() const { return rec_; }
  uint16_t PeerPort() const { return peerPort_; }
  uint16_t PeerSeq() const { return peerSeq_; }

 protected:
  friend class TicqDCM;
  uint32_t InitPort() const override { return port_; }
  void HandleConnect() override;
  void HandleClosed() override;
  // One tick of the send timer: the next blocks, or the next file.
  void Tick();
  // The application cancels: OnSendFileFinish, aborted, unless the transfer
  // has ended already.
  void Cancel();
  // Adds a FILE_DATA frame of the block to the batch (sending the batch first
  // when it is full); false when the connection ended meanwhile.
  bool BatchBlock(const uint8_t* Data, uint32_t Len);
  // Queues the batch on the socket; false when the connection has ended.
  bool FlushBatch();
  // The current file is done: the application's last call, then OnSendFileFinish.
  bool FinishFile();
  // The current file is the last of the transfer.
  bool LastFile() const;
  void Raise(int Code);

  std::unique_ptr<TTHreadTimer> sendTimer_;
  TSendFileRec rec_;
  uint16_t peerPort_ = 0;
  uint16_t peerSeq_ = 0;
  // The sequence of the request this connection sends for.
  uint16_t requestSeq_ = 0;
  // Only connects and closes at once, without events: the receiver accepted
  // a request this client no longer sends for, and waits for a sender.
  bool turnAway_ = false;
  bool started_ = false;
  bool initSent_ = false;
  bool startSent_ = false;
  bool sending_ = false;
  // From FILE_START to the last block of the file.
  bool active_ = false;
  bool aborted_ = false;
  bool nextFile_ = false;
  bool done_ = false;
  std::array<uint8_t, kFileBlockMax> buffer_{};
  // FILE_DATA frames gathered into one queued packet, so that a run of blocks
  // costs one send instead of one each.
  std::vector<uint8_t> batch_;
  uint32_t dataLen_ = 0;
  bool isLast_ = false;
};

}  // namespace icq
