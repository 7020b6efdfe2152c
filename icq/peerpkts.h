// Packets of direct connections between clients (peer protocol version 8):
// the handshake packets, the scrambled message packets and their scrambling,
// the file-transfer packets, and the records that describe a file transfer.
// Every builder writes one peer packet (the body of one frame, without the
// frame's LE16 length) into a TRawPkt, Len being its size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "icq/icqmsg.h"
#include "icq/icqtypes.h"
#include "icq/voruduzi.h"
#include "platform/core/component.h"
#include "platform/core/stringlist.h"

namespace icq {

// A peer frame: an LE16 length, then at most this many bytes.
inline constexpr uint16_t kPeerMaxFrame = 8192;
// The most bytes of a message packet this client builds: the receiving side
// reads a packet whole only up to the packet buffer's read limit. Texts that
// would make a packet longer are cut, so that every length counts the bytes
// sent.
inline constexpr uint16_t kPeerMaxPacket = kRawPktReadLimit;
// The buffer the sending application fills for one block; one FILE_DATA
// frame carries a whole block after its command byte, so a frame of a file
// connection may be one byte longer than kPeerMaxFrame.
inline constexpr uint32_t kFileBlockMax = 8192;
inline constexpr uint32_t kFileFrameMax = 1 + kFileBlockMax;

// First byte of a peer packet.
inline constexpr uint8_t PEER_INIT = 0xFF;
inline constexpr uint8_t PEER_INIT2 = 0x03;
inline constexpr uint8_t PEER_MSG = 0x02;
inline constexpr uint8_t PEER_FILE_INIT = 0x00;
inline constexpr uint8_t PEER_FILEINITACK = 0x01;
inline constexpr uint8_t PEER_FILE_START = 0x02;
inline constexpr uint8_t PEER_FILE_INIT2 = 0x03;
inline constexpr uint8_t PEER_FILE_DATA = 0x06;

// Command codes of message packets.
inline constexpr uint16_t PEER_CMD_CANCEL = 2000;
inline constexpr uint16_t PEER_CMD_ACK = 2010;
inline constexpr uint16_t PEER_CMD_MSG = 2030;

inline constexpr uint16_t kPeerVersion = 8;
// The size of the header every message packet starts with.
inline constexpr uint16_t kPeerHeaderLen = 27;

// The sender's description of a file transfer.
struct TSendFileRec {
  uint32_t UIN = 0;
  AnsiString Nick;
  uint16_t Reserved = 0;
  // Full names of the files to send.
  std::vector<AnsiString> Files;
  uint32_t FileIndex = 0;
  uint32_t FileCount = 0;
  // Folder (with its closing separator) and name of the current file.
  AnsiString FilePath;
  AnsiString FileName;
  AnsiString Description;
  uint32_t FileSize = 0;
  uint32_t TotalSize = 0;
  uint16_t Port = 0;
  uint8_t Speed = 100;
};

// Handed to OnFTStart and back to FTStartResponse.
struct TFTStartRec {
  uint32_t UIN = 0;
  uint32_t FileCount = 0;
  // Sent back to the sender as it stands in FILE_INIT2; 0 unless the handler
  // sets it.
  uint32_t ReplyValue = 0;
  uint32_t Speed = 0;
};

// File-transfer events. Data of a received block is valid during the event
// only; the sending application fills at most kFileBlockMax bytes of Data.
using TOnFTRequest = std::function<void(TObject* Sender, TFTRequestRec& RequestRec)>;
using TOnFTInit = std::function<void(TObject* Sender, uint32_t UIN, uint32_t FileCount, uint32_t TotalBytes,
                                     uint32_t Speed, const AnsiString& NickName)>;
using TOnFTStart = std::function<void(TObject* Sender, TFTStartRec& StartRec, const AnsiString& FileName,
                                      uint32_t FileSize, uint32_t Speed)>;
using TOnFTFileData =
    std::function<void(TObject* Sender, uint32_t UIN, const void* Data, uint32_t DataLen, bool LastPacket)>;
// The end of a transfer at the receiver: every announced file has arrived
// whole, or (Aborted) the transfer ended before.
using TOnFTFinish = std::function<void(TObject* Sender, uint32_t UIN, bool Aborted)>;
using TOnSendFileStart = std::function<void(TObject* Sender, uint32_t UIN, TSendFileRec& SendFileRec)>;
using TOnSendFileData =
    std::function<void(TObject* Sender, uint32_t UIN, void* Data, uint32_t& DataLen, bool& IsLastPacket)>;
using TOnSendFileFinish =
    std::function<void(TObject* Sender, uint32_t UIN, TSendFileRec& SendFileRec, bool Aborted)>;

// ---- scrambling of message packets. Data starts at the packet's command
// byte; from Version 7 on that byte is left out. Both sides key the
// scrambling with kPeerCheckText.
extern const char kPeerCheckText[305];
// Does nothing to a packet too short to carry the checksum.
void EncryptPak(uint8_t* Data, uint32_t Size, uint8_t Version);
// False (the packet is to be dropped) when the checksum does not prove a
// packet scrambled whole.
bool DecryptPak(uint8_t* Data, uint32_t Size, uint8_t Version);

// ---- handshake. Addresses are in network order.
void CreatePEER_INIT(TRawPkt& Pkt, uint32_t Cookie, uint32_t RemoteUIN, TProxyType ProxyType, uint32_t IntIP,
                     uint32_t ExtIP, uint32_t Port, uint32_t OwnUIN);
void CreatePEER_INIT2(TRawPkt& Pkt, bool Incoming);
void CreatePEER_ACK(TRawPkt& Pkt);

// ---- message packets, each scrambled. The builders that take Seq by
// reference return the sequence they used and advance it.
void CreatePEER_HDR(TRawPkt& Pkt, uint16_t Command, uint16_t MsgType, bool Flag, uint16_t Seq);
// The builders cut a text that does not fit its packet (never inside a UTF-8
// character); the requests of the application are refused instead, so these
// tell what fits whole. The longest message text of CreatePEER_MSG:
size_t PeerMsgRoom(bool RTF);
// Every contact of the list fits into CreatePEER_CONTACTS.
bool PeerContactsFit(const TStrings* Contacts);
// The reason of CreatePEER_CONTACTREQ fits.
bool PeerContactReqFits(const AnsiString& Reason);
// The texts of a file request (Reason empty) or answer fit.
bool PeerFileTextsFit(const AnsiString& Description, const AnsiString& FileName, const AnsiString& Reason);
uint16_t CreatePEER_MSG(TRawPkt& Pkt, const AnsiString& Msg, bool RTF, uint16_t& Seq);
void CreatePEER_MSGACK(TRawPkt& Pkt, uint16_t Seq);
void CreatePEER_AUTOMSG_ACK(TRawPkt& Pkt, const AnsiString& Msg, uint16_t MsgType, uint16_t Seq);
// The leading contacts of the list ("UIN=nick" lines) that fit, each whole.
uint16_t CreatePEER_CONTACTS(TRawPkt& Pkt, const TStrings* Contacts, uint16_t& Seq);
uint16_t CreatePEER_CONTACTREQ(TRawPkt& Pkt, const AnsiString& Reason, uint16_t& Seq);
// The file request: Rec's description, port, current file name, total size
// and speed.
void CreatePEER_MSG_FILE(TRawPkt& Pkt, const TSendFileRec& Rec, uint16_t Seq);
// The answer to a file request with the request's Seq; Flag (always set by
// this client) writes 0 where the request has 0x5401. A refusal carries
// Reason; an acceptance carries none.
void CreatePEER_FILEINIT(TRawPkt& Pkt, bool Flag, const AnsiString& Description, bool Accepted,
                         const AnsiString& Reason, uint16_t Seq, uint32_t FileSize, uint16_t Port,
                         const AnsiString& FileName);

// ---- file-transfer packets (not scrambled)
void CreatePEER_FILE_INIT(TRawPkt& Pkt, uint32_t FileCount, uint32_t TotalSize, uint32_t Speed,
                          const AnsiString& Nick);
void CreatePEER_FILEINITACK(TRawPkt& Pkt, uint32_t Speed, const AnsiString& Nick);
void CreatePEER_FILE_START(TRawPkt& Pkt, const AnsiString& FileName, uint32_t FileSize, uint32_t Speed);
void CreatePEER_FILE_INIT2(TRawPkt& Pkt, const TFTStartRec& StartRec);
// A FILE_DATA packet: the command byte and a block, one byte more than a
// TRawPkt holds.
struct TFileDataPkt {
  std::array<uint8_t, kFileFrameMax> Data{};
  uint32_t Len = 0;
};
// Len is cut to kFileBlockMax.
void CreatePEER_FILE_DATA(TFileDataPkt& Pkt, const void* Data, uint32_t Len);

// A file name from a peer made safe to use inside a folder of the receiver's
// choosing: only its last path component (after "/" or "\"), without control
// characters and ":", at most 255 bytes (never ending in half a UTF-8
// character); a name that is then empty, "." or ".." becomes "file".
AnsiString SafePeerFileName(const AnsiString& Name);

}  // namespace icq
