/*
 * Builds the meta requests that travel to the directory inside SNAC 15/02 and reads the replies
 * that come back. Each builder writes a little-endian body, starting with its subcommand, into a
 * Body; CreateCLI_TOICQSRV then wraps that body with the own UIN, the command and the meta
 * sequence. The DUVIZozuza request methods send nothing unless logged in. They share flapSeq_ and
 * metaSeq_ with every other frame, and info requests remember the UIN under the sequence they
 * carry. A reply enters at HSnac1503, is cut to its TLV, and is dispatched first by command and
 * then, in HMetaReply, by subcommand to readers that raise the application's events.
 */
#include "icq/icqmeta.h"

#include <algorithm>
#include <memory>

#include "icq/clipkts.h"
#include "icq/duvizozuza.h"

namespace icq {

// The layout is TLV type 1 with a big-endian length, then a chunk with its own little-endian
// length, the UIN, the command, MetaSeq and the data. For a 6-byte body the TLV length is 16 and
// the chunk length is 14. The chunk length counts the UIN (4), the command (2), MetaSeq (2) and
// the data. A null Data sends no data whatever DataLen says, and longer data is cut to
// kMetaDataMax.
void CreateCLI_TOICQSRV(TRawPkt& Pkt, uint32_t UIN, uint16_t Command, const void* Data, uint16_t DataLen,
                        uint16_t& FlapSeq, uint16_t& MetaSeq) {
  const uint16_t n = Data ? std::min(DataLen, kMetaDataMax) : 0;
  PktInit(Pkt, 2, FlapSeq);
  // Whenever MetaSeq is 2, the SNAC request id is 0x00010002; otherwise it is 0. Login sets
  // metaSeq_ to 2, so the first meta request of a log-in carries that id.
  PktSnac(Pkt, 0x15, 0x02, MetaSeq == 2 ? 0x00010002 : 0, 0);
  PktInt(Pkt, 1, 2);
  // The TLV length is two more than the chunk length because it also covers the chunk's own length
  // field.
  PktInt(Pkt, n + 10, 2);
  PktLInt(Pkt, n + 8, 2);
  PktLInt(Pkt, UIN, 4);
  PktLInt(Pkt, Command, 2);
  PktLInt(Pkt, MetaSeq, 2);
  if (n > 0) PktAddArrBuf(Pkt, Data, n);
  PktFinal(Pkt);
  // MetaSeq advances only after the frame is built, which is why callers that key a request by
  // metaSeq_ read it before the call. The cast wraps 65535 round to 0.
  MetaSeq = static_cast<uint16_t>(MetaSeq + 1);
}

namespace {

// Subcommands of the requests this unit builds.
constexpr uint16_t kSetGeneral = 1002;
constexpr uint16_t kSetMore = 1021;
constexpr uint16_t kSetAbout = 1030;
constexpr uint16_t kSetPermissions = 0x0424;
constexpr uint16_t kSetPass = 0x042E;
constexpr uint16_t kReqInfo = 1202;
constexpr uint16_t kReqInfoShort = 0x04BA;
constexpr uint16_t kUnregister = 0x04C4;
constexpr uint16_t kSearchByPersInf = 1375;
constexpr uint16_t kSearchByUIN = 1385;
constexpr uint16_t kSearchByMail = 1395;
constexpr uint16_t kSearchRandom = 1870;

// The body of a meta request, started with its subcommand.
struct Body {
  // The constructor writes the subcommand as the first two body bytes. Every criterion or field
  // added to Pkt afterwards follows it in call order.
  explicit Body(uint16_t Subcommand) {
    PktInitRaw(Pkt);
    PktLInt(Pkt, Subcommand, 2);
  }
  // Pkt.Len is passed as the body's length, so everything written into Pkt before Send goes out.
  // It is cut only if it exceeds kMetaDataMax.
  void Send(TRawPkt& Out, uint32_t OwnUIN, uint16_t& FlapSeq, uint16_t& MetaSeq) const {
    CreateCLI_TOICQSRV(Out, OwnUIN, CMD_REQMETA, Pkt.Data, Pkt.Len, FlapSeq, MetaSeq);
  }
  TRawPkt Pkt;
};

// A text criterion of a search: LE16 type, then the text as LLNTS.
void TextCriterion(TRawPkt& Pkt, uint16_t Type, const AnsiString& Text) {
  // An empty text writes nothing at all, so the server gets no criterion for that field rather
  // than an empty one.
  if (Text.empty()) return;
  PktLInt(Pkt, Type, 2);
  PktLLNTS(Pkt, Text);
}

// A numeric criterion takes the form LE16 type, LE16 length 2, LE16 code. A code of 0 leaves the
// criterion out.
void WordCriterion(TRawPkt& Pkt, uint16_t Type, uint16_t Code) {
  if (Code == 0) return;
  PktLInt(Pkt, Type, 2);
  PktLInt(Pkt, 2, 2);
  PktLInt(Pkt, Code, 2);
}

// A code with its keywords: LE16 type, LE16 length, LE16 code, keywords as LNTS.
void CodeKeywordsCriterion(TRawPkt& Pkt, uint16_t Type, uint16_t Code, const AnsiString& Keywords) {
  if (Code == 0) return;
  // PktLNTS cuts longer texts the same way, so the length matches what follows.
  const size_t n = std::min<size_t>(Keywords.size(), 0xFFFF - 5);
  PktLInt(Pkt, Type, 2);
  // The length covers the code (2), the LNTS length field (2), the text and its terminator (1).
  // For keywords "abc" that is 3 + 5 = 8. Empty keywords give 4: the code plus a bare LNTS length.
  // The cap at 0xFFFF - 5 keeps n + 5 within 16 bits.
  PktLInt(Pkt, n == 0 ? 4 : uint32_t(n + 5), 2);
  PktLInt(Pkt, Code, 2);
  PktLNTS(Pkt, Keywords.substr(0, n));
}

// A password as the directory takes it: the length counts the terminating
// zero, which is there even for an empty text.
void ZeroTerminated(TRawPkt& Pkt, const void* Text, size_t Count) {
  // Capping at 0xFFFE keeps n + 1 within 16 bits. For "abc" this writes length 4, then a, b, c and
  // a zero byte. An empty text writes length 1 and the zero byte.
  const size_t n = std::min<size_t>(Count, 0xFFFE);
  PktLInt(Pkt, uint32_t(n + 1), 2);
  if (n > 0) PktAddArrBuf(Pkt, Text, uint32_t(n));
  PktLInt(Pkt, 0, 1);
}

}  // namespace

// The body is the subcommand followed by the target UIN as LE32. The sequence it is sent with is
// what RequestInfo records to match the replies.
void CreateCLI_METAREQINFO(TRawPkt& Pkt, uint32_t OwnUIN, uint32_t UIN, uint16_t& FlapSeq,
                           uint16_t& MetaSeq) {
  Body b(kReqInfo);
  PktLInt(b.Pkt, UIN, 4);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_METAREQINFO_SHORT(TRawPkt& Pkt, uint32_t OwnUIN, uint32_t UIN, uint16_t& FlapSeq,
                                 uint16_t& MetaSeq) {
  Body b(kReqInfoShort);
  PktLInt(b.Pkt, UIN, 4);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

// The UIN goes as a single criterion: type 0x0136 with a fixed length of 4, followed by the UIN as
// LE32.
void CreateCLI_SEARCHBYUIN(TRawPkt& Pkt, uint32_t OwnUIN, uint32_t UIN, uint16_t& FlapSeq,
                           uint16_t& MetaSeq) {
  Body b(kSearchByUIN);
  PktLInt(b.Pkt, 0x0136, 2);
  PktLInt(b.Pkt, 4, 2);
  PktLInt(b.Pkt, UIN, 4);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

// The same criterion type as the email field of a name search is used, but here it is written even
// when Email is empty.
void CreateCLI_SEARCHBYMAIL(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Email, uint16_t& FlapSeq,
                            uint16_t& MetaSeq) {
  Body b(kSearchByMail);
  PktLInt(b.Pkt, 0x015E, 2);
  PktLLNTS(b.Pkt, Email);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

// Only non-empty fields are written. With all four empty, the body holds just the subcommand.
void CreateCLI_SEARCHBYPERSINF(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& FirstName,
                               const AnsiString& LastName, const AnsiString& Nick, const AnsiString& Email,
                               uint16_t& FlapSeq, uint16_t& MetaSeq) {
  Body b(kSearchByPersInf);
  TextCriterion(b.Pkt, 0x0140, FirstName);
  TextCriterion(b.Pkt, 0x014A, LastName);
  TextCriterion(b.Pkt, 0x0154, Nick);
  TextCriterion(b.Pkt, 0x015E, Email);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

// The group is written as a bare LE16 after the subcommand, without a type or length.
void CreateCLI_SEARCHRANDOM(TRawPkt& Pkt, uint32_t OwnUIN, uint16_t Group, uint16_t& FlapSeq,
                            uint16_t& MetaSeq) {
  Body b(kSearchRandom);
  PktLInt(b.Pkt, Group, 2);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_SEARCHWP(TRawPkt& Pkt, uint32_t OwnUIN, const TWPSearchCriteria& C, uint16_t& FlapSeq,
                        uint16_t& MetaSeq) {
  // This uses the same subcommand as the name search. The first four criteria are identical to it,
  // and the rest follow in this fixed order, each left out when it is empty or zero.
  Body b(kSearchByPersInf);
  TRawPkt& p = b.Pkt;
  TextCriterion(p, 0x0140, C.First);
  TextCriterion(p, 0x014A, C.Last);
  TextCriterion(p, 0x0154, C.Nick);
  TextCriterion(p, 0x015E, C.Email);
  // Only genders 1 and 2 are sent, as a one-byte criterion; any other value leaves the search open
  // to all genders.
  if (C.Gender == 1 || C.Gender == 2) {
    PktLInt(p, 0x017C, 2);
    PktLInt(p, 1, 2);
    PktLInt(p, C.Gender, 1);
  }
  // The age range goes out only with both bounds set. MinAge 18 with MaxAge 0 sends no age
  // criterion at all.
  if (C.MinAge != 0 && C.MaxAge != 0) {
    PktLInt(p, 0x0168, 2);
    PktLInt(p, 4, 2);
    PktLInt(p, C.MinAge, 2);
    PktLInt(p, C.MaxAge, 2);
  }
  TextCriterion(p, 0x0190, C.City);
  WordCriterion(p, 0x01A4, C.Country);
  WordCriterion(p, 0x0186, C.Language);
  TextCriterion(p, 0x01AE, C.Company);
  TextCriterion(p, 0x01B8, C.Department);
  WordCriterion(p, 0x01CC, C.Occupation);
  TextCriterion(p, 0x01C2, C.Position);
  CodeKeywordsCriterion(p, 0x01D6, C.Past, C.PastKeywords);
  CodeKeywordsCriterion(p, 0x01FE, C.Organization, C.OrgKeywords);
  TextCriterion(p, 0x0226, C.Keywords);
  // The online-only flag is sent only when it is set, as a one-byte criterion holding 1.
  if (C.OnlineOnly) {
    PktLInt(p, 0x0230, 2);
    PktLInt(p, 1, 2);
    PktLInt(p, 1, 1);
  }
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_METASETGENERAL(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Nick, const AnsiString& First,
                              const AnsiString& Last, const AnsiString& Email, const AnsiString& City,
                              const AnsiString& State, const AnsiString& Phone, const AnsiString& Fax,
                              const AnsiString& Street, const AnsiString& Cellular, const AnsiString& Zip,
                              uint16_t Country, uint8_t TimeZone, bool PublishEmail, uint16_t& FlapSeq,
                              uint16_t& MetaSeq) {
  // Unlike search criteria, every text is written here, even an empty one, because the directory
  // reads the fields by position. The order must match the one HMetaFullInfo reads for subcommand
  // 200.
  Body b(kSetGeneral);
  // The directory keeps a state as its abbreviation.
  for (const AnsiString* t : {&Nick, &First, &Last, &Email, &City}) PktLNTS(b.Pkt, *t);
  // substr(0, 3) keeps at most the first three characters, and a shorter state is sent whole.
  PktLNTS(b.Pkt, State.substr(0, 3));
  for (const AnsiString* t : {&Phone, &Fax, &Street, &Cellular, &Zip}) PktLNTS(b.Pkt, *t);
  // Country goes out as LE16, followed by one byte each for the time zone and the publish flag (1
  // or 0).
  PktLInt(b.Pkt, Country, 2);
  PktLInt(b.Pkt, TimeZone, 1);
  PktLInt(b.Pkt, PublishEmail ? 1 : 0, 1);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_METASETMORE(TRawPkt& Pkt, uint32_t OwnUIN, uint16_t Age, uint8_t Gender,
                           const AnsiString& HomePage, uint16_t BirthYear, uint8_t BirthMonth,
                           uint8_t BirthDay, uint8_t Lang1, uint8_t Lang2, uint8_t Lang3, uint16_t& FlapSeq,
                           uint16_t& MetaSeq) {
  Body b(kSetMore);
  PktLInt(b.Pkt, Age, 2);
  // Any gender other than 1 or 2 is sent as 0.
  PktLInt(b.Pkt, Gender == 1 || Gender == 2 ? Gender : 0, 1);
  PktLNTS(b.Pkt, HomePage);
  PktLInt(b.Pkt, BirthYear, 2);
  PktLInt(b.Pkt, BirthMonth, 1);
  PktLInt(b.Pkt, BirthDay, 1);
  PktLInt(b.Pkt, Lang1, 1);
  PktLInt(b.Pkt, Lang2, 1);
  PktLInt(b.Pkt, Lang3, 1);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_METASETABOUT(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& About, uint16_t& FlapSeq,
                            uint16_t& MetaSeq) {
  Body b(kSetAbout);
  PktLNTS(b.Pkt, About);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_METASETPASS(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Password, uint16_t& FlapSeq,
                           uint16_t& MetaSeq) {
  Body b(kSetPass);
  ZeroTerminated(b.Pkt, Password.data(), Password.size());
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

// When Len is 0 or Buffer is null, only a zero length with no terminator is written. By contrast,
// the text overload writes length 1 and a zero byte for an empty password.
void CreateCLI_METASETPASS(TRawPkt& Pkt, uint32_t OwnUIN, const void* Buffer, uint16_t Len, uint16_t& FlapSeq,
                           uint16_t& MetaSeq) {
  Body b(kSetPass);
  if (Len > 0 && Buffer) {
    ZeroTerminated(b.Pkt, Buffer, Len);
  } else {
    PktLInt(b.Pkt, 0, 2);
  }
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_UNREGUIN(TRawPkt& Pkt, uint32_t OwnUIN, const AnsiString& Password, uint16_t& FlapSeq,
                        uint16_t& MetaSeq) {
  Body b(kUnregister);
  // Unregistering carries the own UIN twice: once in the chunk header and once here, ahead of the
  // password.
  PktLInt(b.Pkt, OwnUIN, 4);
  ZeroTerminated(b.Pkt, Password.data(), Password.size());
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

void CreateCLI_METASETPERMISSIONS(TRawPkt& Pkt, uint32_t OwnUIN, bool AuthorizationRequired, bool WebAware,
                                  uint16_t& FlapSeq, uint16_t& MetaSeq) {
  Body b(kSetPermissions);
  // The first byte is inverted: 0 when authorization is required and 1 when it is not. The
  // web-aware byte and a fixed LE16 of 1 follow.
  PktLInt(b.Pkt, AuthorizationRequired ? 0 : 1, 1);
  PktLInt(b.Pkt, WebAware ? 1 : 0, 1);
  PktLInt(b.Pkt, 1, 2);
  b.Send(Pkt, OwnUIN, FlapSeq, MetaSeq);
}

// ---- requests of the component

void DUVIZozuza::RequestInfo(uint32_t UIN) {
  if (!loggedIn_) return;
  // Keyed by the sequence the request is about to carry. A key that comes
  // round again once the sequence has wrapped names the newer request.
  infoRequests_->SetValues(IntToStr(metaSeq_), UIntToStr(UIN));
  TRawPkt pkt;
  CreateCLI_METAREQINFO(pkt, uin_, UIN, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::RequestInfoShort(uint32_t UIN) {
  if (!loggedIn_) return;
  // Full-info entries are never removed, so every reply of subcommands 200 to 250 with one
  // sequence finds the same UIN. A short-info entry is removed by HMetaShortInfo as soon as its
  // reply comes.
  shortInfoRequests_->SetValues(IntToStr(metaSeq_), UIntToStr(UIN));
  TRawPkt pkt;
  CreateCLI_METAREQINFO_SHORT(pkt, uin_, UIN, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SearchByMail(const AnsiString& Email) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SEARCHBYMAIL(pkt, uin_, Email, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SearchByUIN(uint32_t UIN) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SEARCHBYUIN(pkt, uin_, UIN, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SearchByName(const AnsiString& FirstName, const AnsiString& LastName, const AnsiString& Nick,
                              const AnsiString& Email) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SEARCHBYPERSINF(pkt, uin_, FirstName, LastName, Nick, Email, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SearchRandom(uint16_t Group) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_SEARCHRANDOM(pkt, uin_, Group, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SearchWhitePages(const AnsiString& First, const AnsiString& Last, const AnsiString& Nick,
                                  const AnsiString& Email, uint16_t MinAge, uint16_t MaxAge, uint8_t Gender,
                                  const AnsiString& Language, const AnsiString& City,
                                  const AnsiString& Country, const AnsiString& Company,
                                  const AnsiString& Department, const AnsiString& Position,
                                  const AnsiString& Occupation, const AnsiString& Organization,
                                  const AnsiString& OrgKeywords, const AnsiString& Past,
                                  const AnsiString& PastKeywords, const AnsiString& Keywords,
                                  bool OnlineOnly) {
  if (!loggedIn_) return;
  TWPSearchCriteria c;
  c.First = First;
  c.Last = Last;
  c.Nick = Nick;
  c.Email = Email;
  c.MinAge = MinAge;
  c.MaxAge = MaxAge;
  c.Gender = Gender;
  // Names are turned into directory codes here. A code of 0 leaves its criterion out in
  // CreateCLI_SEARCHWP.
  c.Language = StrToLanguageI(Language);
  c.City = City;
  c.Country = StrToCountryI(Country);
  c.Company = Company;
  c.Department = Department;
  c.Position = Position;
  c.Occupation = StrToOccupationI(Occupation);
  // An Organization that gives code 0 also drops OrgKeywords, since CodeKeywordsCriterion writes
  // the keywords only together with a code. The same holds for Past and PastKeywords.
  c.Organization = StrToOrganizationI(Organization);
  c.OrgKeywords = OrgKeywords;
  c.Past = StrToPastI(Past);
  c.PastKeywords = PastKeywords;
  c.Keywords = Keywords;
  c.OnlineOnly = OnlineOnly;
  TRawPkt pkt;
  CreateCLI_SEARCHWP(pkt, uin_, c, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SetSelfInfoGeneral(const AnsiString& Nick, const AnsiString& First, const AnsiString& Last,
                                    const AnsiString& Email, const AnsiString& City, const AnsiString& State,
                                    const AnsiString& Phone, const AnsiString& Fax, const AnsiString& Street,
                                    const AnsiString& Cellular, const AnsiString& Zip,
                                    const AnsiString& Country, uint8_t TimeZone, bool PublishEmail) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_METASETGENERAL(pkt, uin_, Nick, First, Last, Email, City, State, Phone, Fax, Street, Cellular,
                           Zip, StrToCountryI(Country), TimeZone, PublishEmail, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SetSelfInfoMore(uint16_t Age, uint8_t Gender, const AnsiString& HomePage, uint16_t BirthYear,
                                 uint8_t BirthMonth, uint8_t BirthDay, const AnsiString& Lang1,
                                 const AnsiString& Lang2, const AnsiString& Lang3) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_METASETMORE(pkt, uin_, Age, Gender, HomePage, BirthYear, BirthMonth, BirthDay,
                        static_cast<uint8_t>(StrToLanguageI(Lang1)),
                        static_cast<uint8_t>(StrToLanguageI(Lang2)),
                        static_cast<uint8_t>(StrToLanguageI(Lang3)), flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SetSelfInfoAbout(const AnsiString& About) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_METASETABOUT(pkt, uin_, About, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::ChangePassword(const AnsiString& Password) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_METASETPASS(pkt, uin_, Password, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::ChangePasswordPtr(const void* Buffer, uint16_t Len) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_METASETPASS(pkt, uin_, Buffer, Len, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::UnregisterUIN(const AnsiString& Password) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_UNREGUIN(pkt, uin_, Password, flapSeq_, metaSeq_);
  Send(pkt);
}

void DUVIZozuza::SetAuthorization(bool AuthorizationRequired, bool WebAware) {
  if (!loggedIn_) return;
  TRawPkt pkt;
  CreateCLI_METASETPERMISSIONS(pkt, uin_, AuthorizationRequired, WebAware, flapSeq_, metaSeq_);
  Send(pkt);
}

// ---- replies

namespace {

// This is the number of bytes left between the read position Len and End. It is 0 when Len has
// gone past End, so the callers' comparisons never wrap round.
size_t Left(const TRawPkt& Pkt) {
  return Pkt.Len < Pkt.End ? size_t(Pkt.End - Pkt.Len) : 0;
}

uint8_t GetByte(TRawPkt& Pkt) {
  return static_cast<uint8_t>(GetInt(Pkt, 1));
}

uint16_t GetLWord(TRawPkt& Pkt) {
  return static_cast<uint16_t>(GetLInt(Pkt, 2));
}

// Counted entries of a code and an LNTS, each named through ToStr. False when a
// code is out of the directory's range: the list is then not to be reported.
// A count larger than the entries the reply holds ends with what it holds; an
// entry whose code is cut is no entry.
bool GetCodedList(TRawPkt& Pkt, AnsiString (*ToStr)(uint16_t), TStringList& List) {
  // The count is a single byte, so at most 255 entries are read. With a count of 3 but only one
  // entry's bytes, one entry is added and the loop stops.
  const uint8_t n = GetByte(Pkt);
  for (unsigned i = 0; i < n && Left(Pkt) >= 2; ++i) {
    const uint16_t code = GetLWord(Pkt);
    if (code >= 0x1FFF) return false;
    const AnsiString keywords = GetLNTS(Pkt);
    // Entries are stored as "name=keywords" lines, so the list can be read by name.
    List.Add(ToStr(code) + "=" + keywords);
  }
  return true;
}

// An LNTS that the data holds whole, length, text and terminator.
bool GetWholeLNTS(TRawPkt& Pkt, AnsiString& Text) {
  // The length n counts the text plus its terminator. For n = 4, three text bytes are read and the
  // zero is skipped. An n of 0 means an empty text with no terminator.
  if (Left(Pkt) < 2) return false;
  const uint16_t n = GetLWord(Pkt);
  if (Left(Pkt) < n) return false;
  Text = n == 0 ? AnsiString() : GetStr(Pkt, static_cast<uint16_t>(n - 1));
  if (n != 0) PktSkip(Pkt, 1);
  return true;
}

// One user of a search reply.
struct TFoundRecord {
  uint32_t UIN = 0;
  AnsiString Nick, FirstName, LastName, Email;
  uint8_t Auth = 0;
  uint16_t Status = 0;
  uint8_t Gender = 0;
  uint8_t Age = 0;
};

// A search record: its LE16 length, then the user. False when the reply holds
// fewer bytes than the length claims, when the record is too short for a whole
// user (a text read past it would be shifted into the next field), or when it
// names UIN 0. Whatever the record holds beyond the age is skipped.
bool GetFoundRecord(TRawPkt& Pkt, TFoundRecord& R) {
  // End is narrowed to the record while it is read, so no field can be taken from the next record.
  // End is restored afterwards, and Len is set to the record's end however much was read, which
  // also skips any trailing fields.
  if (Left(Pkt) < 2) return false;
  const uint16_t len = GetLWord(Pkt);
  if (Left(Pkt) < len) return false;
  const uint16_t end = Pkt.End;
  const uint16_t next = static_cast<uint16_t>(Pkt.Len + len);
  Pkt.End = next;
  // Once any field fails, the && chain skips every later read. The fields already read may then
  // hold partial values, but the false result discards them.
  bool whole = Left(Pkt) >= 4;
  if (whole) R.UIN = GetLInt(Pkt, 4);
  for (AnsiString* t : {&R.Nick, &R.FirstName, &R.LastName, &R.Email}) whole = whole && GetWholeLNTS(Pkt, *t);
  whole = whole && Left(Pkt) >= 5;
  if (whole) {
    R.Auth = GetByte(Pkt);
    R.Status = GetLWord(Pkt);
    R.Gender = GetByte(Pkt);
    R.Age = GetByte(Pkt);
  }
  Pkt.End = end;
  Pkt.Len = next;
  return whole && R.UIN != 0;
}

}  // namespace

void DUVIZozuza::HSnac1503(TRawPkt& Pkt) {
  // Only a first TLV of type 1 is read. A frame starting with anything else is ignored.
  if (GetInt(Pkt, 2) != 1) return;
  // The reply is its TLV: nothing behind it in the frame belongs to it.
  const uint32_t tlvLen = GetInt(Pkt, 2);
  // End can only shrink. A TLV length that points beyond the frame leaves the frame's own end in
  // place.
  if (Pkt.Len + tlvLen < Pkt.End) Pkt.End = static_cast<uint16_t>(Pkt.Len + tlvLen);
  PktSkip(Pkt, 6);  // chunk length, own UIN
  // The command is read little-endian, like everything else inside the chunk.
  switch (GetLWord(Pkt)) {
    case CMD_SRVOFFLINEMSG:
      HOfflineMsg(Pkt);
      break;
    case CMD_SRVDONEOFFLINEMSGS:
      HOfflineMsgDone();
      break;
    case CMD_SRVMETA:
      HMetaReply(Pkt);
      break;
    default:
      break;
  }
}

void DUVIZozuza::HMetaReply(TRawPkt& Pkt) {
  // This is the meta sequence echoed from the request, which the info readers use to find the UIN
  // asked for.
  const uint16_t seq = GetLWord(Pkt);
  const uint16_t sub = GetLWord(Pkt);
  switch (sub) {
    case 1:
      if (auto h = OnSMSRefused) h(this);
      break;
    case 150:
      HMetaSMSAck(Pkt);
      break;
    case 100:
    case 120:
    case 130:
    case 170:
      if (auto h = OnInfoChanged) {
        const TInfoType type = sub == 100   ? INFO_GENERAL
                               : sub == 120 ? INFO_MORE
                               : sub == 130 ? INFO_ABOUT
                                            : INFO_PASSWORD;
        // The result byte is read only when a handler is set. The subcommand chooses which kind of
        // change is reported.
        h(this, type, GetByte(Pkt) == META_SUCCESS);
      }
      break;
    case 160:
      if (auto h = OnAuthorizationChangedOk) h(this);
      break;
    case 180:
      switch (GetByte(Pkt)) {
        case META_SUCCESS: {
          // A handler may end the component. In that case the flag shared through alive_ turns
          // false, and no goodbye is sent through it.
          auto alive = alive_;
          if (auto h = OnUnregisterOk) h(this);
          if (!*alive) return;
          TRawPkt pkt;
          CreateCLI_GOODBYE(pkt, flapSeq_);
          Send(pkt);
          break;
        }
        case 0x14:
          if (auto h = OnUnregisterBadPassword) h(this);
          break;
        default:
          break;
      }
      break;
    case 200:
    case 210:
    case 220:
    case 230:
    case 235:
    case 240:
    case 250:
      HMetaFullInfo(Pkt, seq, sub);
      break;
    case 260:
      HMetaShortInfo(Pkt, seq);
      break;
    case 420:
    case 430:
    case 870:
      HMetaFound(Pkt, sub);
      break;
    default:
      break;
  }
}

void DUVIZozuza::HMetaFullInfo(TRawPkt& Pkt, uint16_t Seq, uint16_t Sub) {
  // The UIN is looked up before the result is checked, so infoUIN_ is updated even by a failed
  // reply.
  infoUIN_ = infoRequests_->Values(IntToStr(Seq));
  if (GetByte(Pkt) != META_SUCCESS) return;
  // A handler may run the loop and so parse another reply meanwhile.
  const AnsiString uin = infoUIN_;
  switch (Sub) {
    case 200: {
      AnsiString t[11];
      // There are eleven texts, read and handed on in the order they arrive, followed by the
      // country code, the time-zone byte and the publish byte.
      for (AnsiString& x : t) x = GetLNTS(Pkt);
      const AnsiString country = CountryToStr(GetLWord(Pkt));
      const uint8_t timeZone = GetByte(Pkt);
      const bool publishEmail = GetByte(Pkt) == 1;
      if (auto h = OnUserGeneralInfo)
        h(this, uin, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], country, timeZone,
          publishEmail);
      break;
    }
    case 210: {
      AnsiString a[6];
      for (AnsiString& x : a) x = GetLNTS(Pkt);
      const AnsiString country = CountryToStr(GetLWord(Pkt));
      AnsiString b[3];
      for (AnsiString& x : b) x = GetLNTS(Pkt);
      const AnsiString occupation = OccupationToStr(GetLWord(Pkt));
      const AnsiString homePage = GetLNTS(Pkt);
      if (auto h = OnUserWorkInfo)
        h(this, uin, a[0], a[1], a[2], a[3], a[4], a[5], country, b[0], b[1], b[2], occupation, homePage);
      break;
    }
    case 220: {
      const uint16_t age = GetLWord(Pkt);
      const uint8_t gender = GetByte(Pkt);
      const AnsiString homePage = GetLNTS(Pkt);
      const uint16_t year = GetLWord(Pkt);
      const uint8_t month = GetByte(Pkt);
      const uint8_t day = GetByte(Pkt);
      AnsiString lang[3];
      for (AnsiString& x : lang) x = LanguageToStr(GetByte(Pkt));
      if (auto h = OnUserInfoMore)
        h(this, uin, age, gender, homePage, year, month, day, lang[0], lang[1], lang[2]);
      break;
    }
    case 230: {
      const AnsiString about = GetLNTS(Pkt);
      if (auto h = OnUserInfoAbout) h(this, uin, about);
      break;
    }
    case 235: {
      auto emails = std::make_unique<TStringList>();
      const uint8_t n = GetByte(Pkt);
      // Each address needs at least three bytes, its flag byte plus an LNTS length, or the loop
      // stops.
      for (unsigned i = 0; i < n && Left(Pkt) >= 3; ++i) {
        PktSkip(Pkt, 1);  // whether the address is published
        emails->Add(GetLNTS(Pkt));
      }
      if (auto h = OnUserInfoMoreEmails) h(this, uin, std::move(emails));
      break;
    }
    case 240: {
      auto interests = std::make_unique<TStringList>();
      // No interest code is out of range here: an unknown one reads as an
      // empty name.
      const uint8_t n = GetByte(Pkt);
      for (unsigned i = 0; i < n && Left(Pkt) >= 2; ++i) {
        const AnsiString name = InterestToStr(GetLWord(Pkt));
        interests->Add(name + "=" + GetLNTS(Pkt));
      }
      if (auto h = OnUserInfoInterests) h(this, uin, std::move(interests));
      break;
    }
    case 250: {
      auto pasts = std::make_unique<TStringList>();
      auto affiliations = std::make_unique<TStringList>();
      // If either list holds a code outside the directory's range, no background event is raised
      // at all.
      if (!GetCodedList(Pkt, PastToStr, *pasts)) return;
      if (!GetCodedList(Pkt, AffiliationToStr, *affiliations)) return;
      if (auto h = OnUserInfoBackground) h(this, uin, std::move(pasts), std::move(affiliations));
      break;
    }
    default:
      break;
  }
}

void DUVIZozuza::HMetaShortInfo(TRawPkt& Pkt, uint16_t Seq) {
  const AnsiString key = IntToStr(Seq);
  shortInfoUIN_ = shortInfoRequests_->Values(key);
  const int line = shortInfoRequests_->IndexOfName(key);
  // Removing the line lets a later request that comes round to the same sequence key start fresh.
  if (line >= 0) shortInfoRequests_->Delete(line);
  const AnsiString uin = shortInfoUIN_;
  // A failed reply is still reported, with empty texts and a false flag, so a caller waiting on
  // this UIN gets its answer.
  if (GetByte(Pkt) != META_SUCCESS) {
    if (auto h = OnUserInfoShort) h(this, uin, "", "", "", "", false, false);
    return;
  }
  AnsiString t[4];
  for (AnsiString& x : t) x = GetLNTS(Pkt);
  // A byte of 1 means authorization is not required; any other value is reported as required.
  const bool authRequired = GetByte(Pkt) != 1;
  if (auto h = OnUserInfoShort) h(this, uin, t[0], t[1], t[2], t[3], true, authRequired);
}

void DUVIZozuza::HMetaFound(TRawPkt& Pkt, uint16_t Sub) {
  if (GetByte(Pkt) != META_SUCCESS) {
    if (auto h = OnUserNotFound) h(this);
    return;
  }
  if (Sub == 870) {
    // An answer without a whole UIN names nobody.
    const uint32_t uin = Left(Pkt) >= 4 ? GetLInt(Pkt, 4) : 0;
    if (uin == 0) {
      if (auto h = OnUserNotFound) h(this);
    } else if (auto h = OnUserFound) {
      h(this, UIntToStr(uin), "", "", "", "", 0, 0, 0, true, false);
    }
    return;
  }
  TFoundRecord r;
  if (!GetFoundRecord(Pkt, r)) {
    // A record without a whole user names nobody. The last record of a page
    // still ends the page, or whoever pages through the results would wait
    // for an end that never comes: it is reported with an empty UIN.
    if (Sub == 430) {
      if (auto h = OnUserFound) h(this, "", "", "", "", "", 0, 0, 0, true, false);
    }
    return;
  }
  // Subcommand 430 marks the last record of a page, and an Auth byte of 0 is reported as true.
  if (auto h = OnUserFound)
    h(this, UIntToStr(r.UIN), r.Nick, r.FirstName, r.LastName, r.Email, r.Status, r.Gender, r.Age, Sub == 430,
      r.Auth == 0);
}

namespace {

struct MetaName {
  uint16_t Code;
  const char* Name;
};

// These tables pair command codes with names for SrvMetaToStr. They are separate from the
// constants the builders above use.
constexpr MetaName kRequests[] = {
    {1002, "CLI_METASETGENERAL"},  {1021, "CLI_METASETMORE"},   {1030, "CLI_METASETABOUT"},
    {1060, "CLI_SETAUTH"},         {1070, "CLI_METASETPASS"},   {1210, "CLI_METAREQINFO_SHORT"},
    {1220, "CLI_METAUNREG"},       {1232, "CLI_METAREQINFO"},   {1331, "CLI_SEARCHWP"},
    {1375, "CLI_SEARCHBYPERSINF"}, {1385, "CLI_SEARCHBYUIN"},   {1395, "CLI_SEARCHBYMAIL"},
    {1870, "CLI_SEARCHRANDOM"},    {1880, "CLI_METASETRANDOM"}, {2200, "CLI_REQXML"},
    {5250, "CLI_SENDSMS"},
};

constexpr MetaName kReplies[] = {
    {1, "SRV_SMSREFUSED"},      {100, "SRV_METAGENERALDONE"}, {120, "SRV_METAMOREDONE"},
    {130, "SRV_METAABOUTDONE"}, {150, "SRV_SMSACK"},          {160, "SRV_AUTHDONE"},
    {170, "SRV_METAPASSDONE"},  {180, "SRV_METAUNREG"},       {200, "SRV_METAGENERAL"},
    {210, "SRV_METAWORK"},      {220, "SRV_METAMORE"},        {230, "SRV_METAABOUT"},
    {235, "SRV_METAMOREEMAIL"}, {240, "SRV_METAINTEREST"},    {250, "SRV_METABACKGROUND"},
    {260, "SRV_METAINFO"},      {270, "SRV_META270"},         {420, "SRV_METAFOUND"},
    {430, "SRV_METALAST"},      {870, "SRV_METARANDOM"},      {880, "SRV_METARANDOMDONE"},
};

// This is a linear search of the table. A code the table does not hold gives an empty text.
template <size_t N>
AnsiString Find(const MetaName (&Table)[N], uint16_t Code) {
  for (const MetaName& m : Table)
    if (m.Code == Code) return m.Name;
  return AnsiString();
}

}  // namespace

// Commands 2000 and 2010 are named by their subcommand through the request and reply tables. The
// offline-message commands are named whatever their subcommand is, and any other command gives an
// empty text.
AnsiString SrvMetaToStr(uint16_t Command, uint16_t Subcommand) {
  switch (Command) {
    case 2000:
      return Find(kRequests, Subcommand);
    case 2010:
      return Find(kReplies, Subcommand);
    case CMD_REQOFFLINEMSGS:
      return "CLI_REQOFFLINEMSGS";
    case CMD_ACKOFFLINEMSGS:
      return "CLI_ACKOFFLINEMSGS";
    case CMD_SRVOFFLINEMSG:
      return "SRV_OFFLINEMSG";
    case CMD_SRVDONEOFFLINEMSGS:
      return "SRV_DONEOFFLINEMSGS";
    default:
      return AnsiString();
  }
}

}  // namespace icq
