// Contact lists of the ICQ client: the frames that tell the server about the
// local contact, visible and invisible lists, the frames that edit and read the
// server-stored list (family 0x13) with authorization requests, and the record
// in which a server-stored list is handed to the application. The methods of
// DUVIZozuza that use them and its readers of the list replies are defined in
// icqlists.cpp too.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "icq/voruduzi.h"
#include "platform/core/stringlist.h"

namespace icq {

// Item types of the server-stored list that this client keeps.
inline constexpr uint16_t SSL_USER = 0x0000;
inline constexpr uint16_t SSL_GROUP = 0x0001;
inline constexpr uint16_t SSL_VISIBLE = 0x0002;
inline constexpr uint16_t SSL_INVISIBLE = 0x0003;
inline constexpr uint16_t SSL_IGNORE = 0x000E;

// Result codes of a server-stored list change as OnSSLChangeResponse reports
// them: 0 success, 2, 3 and 0x0E as the server gave them, 10 for any other.
inline constexpr uint16_t SSL_OTHER_ERROR = 10;

// One item of a server-stored list as handed to the application.
struct TSrvContactItem {
  // The group id for a group; otherwise the item's name read as a decimal
  // number (0 when it is not one).
  uint32_t UIN = 0;
  AnsiString Nick;
  uint16_t ItemType = 0;
  uint16_t ItemID = 0;
  uint16_t GroupID = 0;
  // The name of the group with this item's group id; empty when none came.
  AnsiString GroupName;
  AnsiString Text2;
  // False when the item awaits authorization.
  bool Authorized = true;
};
using TSrvContactList = std::vector<TSrvContactItem>;

// Texts of the list records are at most this long.
inline constexpr size_t kSrvItemTextMax = 255;

// ---- frames. Each starts a frame with FlapSeq (which it advances) and leaves
// it finished in Pkt. Texts that would not fit the frame are cut (UTF-8 texts
// at a character boundary), so that every length counts the bytes sent.

void CreateCLI_REMOVECONTACT(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq);
void CreateCLI_REMVISIBLE(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq);
void CreateCLI_REMINVISIBLE(TRawPkt& Pkt, const AnsiString& UIN, uint16_t& FlapSeq);
// A list of UINs in one frame of Family/SubType, from UINs[First] on, as many
// whole entries as the frame holds; answers the index after the last entry
// written. A list that does not fit one frame goes out in several.
size_t CreateCLI_UINLIST(TRawPkt& Pkt, uint16_t Family, uint16_t SubType, std::span<const AnsiString> UINs,
                         size_t First, uint16_t& FlapSeq);
// 03/04 with the UINs from First on; answers as CreateCLI_UINLIST.
size_t CreateCLI_ADDCONTACT_MULTI(TRawPkt& Pkt, std::span<const AnsiString> UINs, size_t First,
                                  uint16_t& FlapSeq);
// The lines of a string list as UIN texts.
std::vector<AnsiString> UinTexts(const TStrings* List);

void CreateCLI_REQROSTER(TRawPkt& Pkt, uint16_t& FlapSeq);
void CreateCLI_ADDSTART(TRawPkt& Pkt, bool Flag, uint16_t& FlapSeq);
void CreateCLI_ADDEND(TRawPkt& Pkt, uint16_t& FlapSeq);
// One server-stored item in a 13/SubType frame (8 add, 9 update, 10 delete).
// Name, Nick and Text2 are texts of the component and go out as UTF-8; the
// TLVs are nick (when not empty), awaiting authorization, second text (when
// not empty).
void CreateCLI_SSLITEM(TRawPkt& Pkt, uint16_t SubType, const AnsiString& Name, uint16_t GroupID,
                       uint16_t ItemID, uint16_t ItemType, const AnsiString& Nick, bool AwaitAuth,
                       const AnsiString& Text2, uint16_t& FlapSeq);
void CreateCLI_ADDBUDDY(TRawPkt& Pkt, const AnsiString& UIN, uint16_t GroupID, uint16_t ItemID,
                        const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2, uint16_t& FlapSeq);
void CreateCLI_UPDATEBUDDY(TRawPkt& Pkt, const AnsiString& UIN, uint16_t GroupID, uint16_t ItemID,
                           const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2,
                           uint16_t& FlapSeq);
void CreateCLI_DELETEBUDDY(TRawPkt& Pkt, const AnsiString& UIN, uint16_t GroupID, uint16_t ItemID,
                           const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2,
                           uint16_t& FlapSeq);
// A group with the item ids of its members, each line of ItemIDs read as a
// decimal number; ids that do not fit the frame are left out.
void CreateCLI_UPDATEGROUP(TRawPkt& Pkt, const AnsiString& GroupName, uint16_t GroupID,
                           const TStrings* ItemIDs, uint16_t& FlapSeq);
void CreateCLI_REQAUTH(TRawPkt& Pkt, uint32_t UIN, const AnsiString& Msg, uint16_t& FlapSeq);

// The list of a server-stored list reply (13/06, read from just after the SNAC
// header); nullptr when the reply holds no items. Items of other types than the
// kept ones are left out; the group names are filled in.
std::unique_ptr<TSrvContactList> ReadServerList(TRawPkt& Pkt);

}  // namespace icq
