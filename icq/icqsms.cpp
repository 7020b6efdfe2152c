// SMS of DUVIZozuza: the request, the gateway's refusal and delivery report
// through the meta channel, and the replies of phones that arrive as
// channel-4 plug-in messages.
#include "icq/icqsms.h"

#include <algorithm>
#include <utility>

#include "icq/duvizozuza.h"
#include "icq/icqmeta.h"
#include "icq/voruduzitext.h"

namespace icq {

namespace {

constexpr uint16_t kSendSMS = 5250;
// The request's fields before the document: subcommand, two words, 16 zero
// bytes and the header of the document's TLV.
constexpr size_t kSMSHead = 2 + 2 + 2 + 16 + 4;

// One character (UTF-8 bytes) as it may stand in an element.
AnsiString Escaped(const AnsiString& Utf8Char) {
  if (Utf8Char == "<") return "&lt;";
  if (Utf8Char == ">") return "&gt;";
  if (Utf8Char == "&") return "&amp;";
  return Utf8Char;
}

// Text as UTF-8 and escaped, character by character while it fits in Room.
AnsiString ElementText(const AnsiString& Text, size_t& Room) {
  AnsiString out;
  for (char c : Text) {
    const AnsiString piece = Escaped(StrToUTF8(AnsiString(1, c)));
    if (piece.size() > Room) break;
    Room -= piece.size();
    out += piece;
  }
  return out;
}

}  // namespace

AnsiString MakeSMSDocument(const AnsiString& Destination, const AnsiString& Text, uint32_t CodePage,
                           uint32_t UIN, const AnsiString& Time, size_t MaxLen) {
  const AnsiString head = "<icq_sms_message><destination>";
  const AnsiString mid = "</destination><text>";
  const AnsiString tail = "</text><codepage>" + UIntToStr(CodePage) + "</codepage><senders_UIN>" +
                          UIntToStr(UIN) + "</senders_UIN><senders_name>" + kSMSSenderName +
                          "</senders_name><delivery_receipt>Yes</delivery_receipt><time>" + Time +
                          "</time></icq_sms_message>";
  const size_t fixed = head.size() + mid.size() + tail.size();
  size_t room = MaxLen > fixed ? MaxLen - fixed : 0;
  const AnsiString destination = ElementText(Destination, room);
  const AnsiString text = ElementText(Text, room);
  return head + destination + mid + text + tail;
}

void CreateCLI_SENDSMS(TRawPkt& Pkt, uint32_t UIN, const AnsiString& Destination, const AnsiString& Text,
                       uint32_t CodePage, const AnsiString& Time, uint16_t& FlapSeq, uint16_t& MetaSeq) {
  const AnsiString doc = MakeSMSDocument(Destination, Text, CodePage, UIN, Time, kMetaDataMax - kSMSHead);
  TRawPkt body;
  PktInitRaw(body);
  PktLInt(body, kSendSMS, 2);
  PktInt(body, 1, 2);
  PktInt(body, 0x16, 2);
  PktInt(body, 0, 4);
  PktInt(body, 0, 4);
  PktInt(body, 0, 4);
  PktInt(body, 0, 4);
  PktTLV(body, 0, doc);
  CreateCLI_TOICQSRV(Pkt, UIN, CMD_REQMETA, body.Data, body.Len, FlapSeq, MetaSeq);
}

AnsiString SMSEntry(const AnsiString& Tag, const AnsiString& Document) {
  AnsiString text = GetXMLEntry(Tag, Document);
  // "&amp;" last, so that an escaped reference stays what it stands for.
  for (const auto& [entity, c] : {std::pair<const char*, const char*>{"&lt;", "<"},
                                  {"&gt;", ">"},
                                  {"&quot;", "\""},
                                  {"&apos;", "'"},
                                  {"&amp;", "&"}})
    text = StrReplaceAll(text, entity, c);
  return text;
}

void DUVIZozuza::SendSMS(const AnsiString& Destination, const AnsiString& Text) {
  if (Text.empty() || !loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SENDSMS(pkt, uin_, Destination, Text, AnsiCodePage(), GetSMSTime(), flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::HMetaSMSAck(TRawPkt& Pkt) {
  if (GetInt(Pkt, 1) != META_SUCCESS) return;
  PktSkip(Pkt, 12);
  const uint16_t len = static_cast<uint16_t>(GetLInt(Pkt, 2));
  const AnsiString doc = GetStr(Pkt, len);
  if (auto h = OnSMSAck)
    h(this, SMSEntry("source", doc), SMSEntry("network", doc), SMSEntry("message_id", doc),
      SMSEntry("deliverable", doc) == "Yes");
}

void DUVIZozuza::HSMSReply(TRawPkt& Pkt) {
  PktSkip(Pkt, 20);
  if (GetDWStr(Pkt) != "ICQSMS") return;
  PktSkip(Pkt, 7);
  const uint32_t len = GetLInt(Pkt, 4);
  const AnsiString doc = GetStr(Pkt, static_cast<uint16_t>(std::min<uint32_t>(len, 0xFFFF)));
  if (auto h = OnSMSReply)
    h(this, SMSEntry("source", doc), SMSEntry("sender", doc), SMSEntry("time", doc),
      UTF8ToStrSmart(SMSEntry("text", doc)));
}

}  // namespace icq
