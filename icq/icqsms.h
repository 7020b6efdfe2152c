// SMS through the ICQ server: the meta request that carries an SMS document to
// the gateway. The methods and readers of DUVIZozuza that belong to it (the
// request, the gateway's answers through the meta channel and the replies of
// phones inside channel-4 messages) are defined in icqsms.cpp too.
#pragma once

#include <cstdint>

#include "icq/voruduzi.h"

namespace icq {

// The name this client signs its SMS documents with.
inline constexpr const char* kSMSSenderName = "DUVIZozuza";

// The SMS document, one line of XML. Destination and Text are texts of the
// component; the text goes out as UTF-8. Characters that would end an element
// early ("<", ">", "&") are written as entity references. A document longer
// than MaxLen bytes carries as much of the text as fits, cut between
// characters.
AnsiString MakeSMSDocument(const AnsiString& Destination, const AnsiString& Text, uint32_t CodePage,
                           uint32_t UIN, const AnsiString& Time, size_t MaxLen);

// The whole meta request (command 2000, subcommand 5250) in Pkt; both
// sequences advance by one.
void CreateCLI_SENDSMS(TRawPkt& Pkt, uint32_t UIN, const AnsiString& Destination, const AnsiString& Text,
                       uint32_t CodePage, const AnsiString& Time, uint16_t& FlapSeq, uint16_t& MetaSeq);

// The value of an element as the gateway wrote it, its entity references of
// the five predefined entities replaced by their characters.
AnsiString SMSEntry(const AnsiString& Tag, const AnsiString& Document);

}  // namespace icq
