// Messages through the server: the frames that send plain, URL and advanced
// (channel-2) messages, away-message and contact requests, the answers to file
// requests and to authorization requests; the file-request record handed to
// the application; and the contacts text that contact messages carry. The
// receiving side (incoming messages, acknowledgements, stored messages and the
// "added you" notice) is defined in icqmsg.cpp as members of DUVIZozuza.
#pragma once

#include <cstddef>
#include <cstdint>

#include "icq/voruduzi.h"
#include "platform/core/stringlist.h"
#include "platform/core/sysutils.h"

namespace icq {

// An incoming file request. For one that came through the server, CookieHigh
// and CookieID are the first 32 bits of its cookie and its message ID (cookie
// bytes 4-5); the answer carries them back.
struct TFTRequestRec {
  uint8_t ViaServer = 0;
  uint32_t CookieHigh = 0;
  uint32_t CookieID = 0;
  uint32_t UIN = 0;
  AnsiString Description;
  AnsiString FileName;
  uint32_t FileSize = 0;
  uint16_t Seq = 0;
  // The port the sender offers; the answer names the receiving port here.
  uint16_t Port = 0;
};

// Identifiers carried in channel-2 messages.
extern const uint8_t kCapChannel2[16];
extern const uint8_t kPluginFile[16];
extern const uint8_t kPluginContacts[16];
// Announces a rich-text body at the end of a channel-2 message block.
inline constexpr const char* kRtfCapability = "{97B12751-243C-4334-AD22-D6ABF73F1492}";

// Message types (the byte before the message flags).
inline constexpr uint8_t M_PLAIN = 0x01;
inline constexpr uint8_t M_FILE = 0x03;
inline constexpr uint8_t M_URL = 0x04;
inline constexpr uint8_t M_ADVANCED = 0x1A;
// A type with these three bits set asks for the away message.
inline constexpr uint8_t M_AUTOMSG_MASK = 0xE0;

// Separates the fields of URL texts and of the contacts text.
inline constexpr char kFieldSep = '\xFE';

// The most bytes a message frame carries after its FLAP header. The server
// hands a message on with the sender's details put in front of it (room is
// kept for kPeerInfoAllowance bytes of them), and the receiving client reads
// no text past byte kRawPktReadLimit of what it got; a frame of this size
// still arrives whole. Texts that would make a frame longer are cut, so that
// every length field counts the bytes actually sent.
inline constexpr uint16_t kPeerInfoAllowance = 256;
inline constexpr uint16_t kMaxMessageData = kRawPktReadLimit - kPeerInfoAllowance;

// Each builder starts a frame with FlapSeq (which it advances) and leaves it
// finished in Pkt. UINs are written as unsigned decimal text. A text that does
// not fit in kMaxMessageData is cut at the byte where the frame is full; where
// a frame holds several texts they are filled in the order they stand in it,
// and the contacts of a contacts message are sent whole or not at all.
void CreateCLI_SENDMSG(TRawPkt& Pkt, uint32_t MsgID, uint32_t UIN, const AnsiString& Msg, uint16_t& FlapSeq);
// The most bytes of a text that CreateCLI_SENDMSG (SendMessage, SendICQMessage)
// sends whole to UIN; a longer text is cut to this many.
size_t MessageTextRoom(uint32_t UIN);
void CreateCLI_SENDURL(TRawPkt& Pkt, uint32_t MsgID, uint32_t MyUIN, uint32_t UIN, const AnsiString& URL,
                       const AnsiString& Description, uint16_t& FlapSeq);
// The channel-2 message that the builders below share; Extra (ExtraLen bytes)
// follows the text of every type but plain messages, which carry colours.
// Extra is a block with lengths of its own, so it must fit beside an empty
// text (the builders below size theirs so); only Text is cut.
void CreateCLI_SENDMSG_TYPE2(TRawPkt& Pkt, uint16_t Seq2, uint32_t CookieHigh, uint16_t CookieID,
                             uint32_t UIN, uint8_t MsgType, uint8_t MsgFlags, uint16_t AckType,
                             const AnsiString& Text, const void* Extra, uint16_t ExtraLen, bool RTF,
                             uint16_t& FlapSeq);
void CreateCLI_SENDMSG_ADVANCED(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, const AnsiString& Msg,
                                bool RTFFormat, uint16_t& FlapSeq);
void CreateCLI_REQAWAYMSG(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, uint8_t Status, uint16_t& FlapSeq);
void CreateCLI_SENDCONTACTS(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, const TStrings* Contacts,
                            uint16_t& FlapSeq);
void CreateCLI_SENDCONTACTS_REQ(TRawPkt& Pkt, uint16_t ID, uint32_t UIN, const AnsiString& Reason,
                                uint16_t& FlapSeq);
// Accepts a file request that came through the server, naming Rec.Port as the
// port to connect to.
void CreateCLI_SENDMSG_FILEACK(TRawPkt& Pkt, const TFTRequestRec& Rec, uint16_t& FlapSeq);
// Refuses such a request with Reason.
void CreateCLI_SENDMSG_FILEDECLINE(TRawPkt& Pkt, const TFTRequestRec& Rec, const AnsiString& Reason,
                                   uint16_t& FlapSeq);
// The answer to an authorization request; Flag 1 grants (and then sends no reason).
void CreateCLI_AUTHORIZE(TRawPkt& Pkt, uint32_t UIN, uint8_t Flag, const AnsiString& Reason,
                         uint16_t& FlapSeq);

// Lines "UIN=nick" (an empty nick stands for the UIN) into the contacts text:
// the count, then UIN and nick of each, every field closed by kFieldSep.
AnsiString MakeContactsStr(const TStrings* List);
// The same for the leading contacts whose text stays within Room bytes, each
// whole; the count says how many.
AnsiString MakeContactsStr(const TStrings* List, size_t Room);

// What a plug-in message carries, told by its name (English, or Cyrillic in
// code page 1251); a contacts request is told apart from contacts.
enum class TPluginKind { None, File, ContactsReq, Contacts, URL };
TPluginKind KindOfPlugin(const AnsiString& Name);
// The contacts text back into "UIN=nick" lines added to List; pairs that lack
// a field or their closing separator are left out.
void ParseContacts(const AnsiString& Text, TStrings* List);

}  // namespace icq
