// DUVIZozuza, the ICQ client component that an application sees: published
// properties, request methods and events. Every request builds one frame and
// queues it on the server connection at once; answers, notices and failures come
// back later as events on the main thread. Nothing is thrown to the caller of a
// request: failures are reported through OnError and, when the server connection
// is lost or cannot be made, OnConnectionFailed.
//
// The members are defined in three sources: duvizozuza.cpp (construction,
// properties, error reports), icqlogin.cpp (log-in, service set-up, status,
// log-off, registration, connection timer) and icqdispatch.cpp (the dispatch of
// server frames and the presence notices).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "icq/icqdc.h"
#include "icq/icqlists.h"
#include "icq/icqnet.h"
#include "icq/icqtypes.h"
#include "icq/mytimer.h"
#include "icq/voruduzi.h"
#include "platform/core/clock.h"
#include "platform/core/component.h"
#include "platform/core/lists.h"
#include "platform/core/stringlist.h"

namespace icq {

enum TInfoType : uint8_t { INFO_GENERAL, INFO_MORE, INFO_ABOUT, INFO_PASSWORD };

// The login server the component connects to unless its creator names another.
inline constexpr const char* kDefaultICQServer = "localhost";
inline constexpr uint16_t kDefaultICQPort = 5190;

// Status bits that do not change whether a status counts as invisible.
inline constexpr uint32_t kStatusFlagMask = 0x30030000;
inline constexpr uint32_t S_INVISIBLE = 0x00000100;
inline constexpr uint32_t S_BIRTHDAY = 0x00080000;
bool StatusIsInvisible(uint32_t Status);

using TOnMsgProc = std::function<void(TObject* Sender, const AnsiString& Msg, const AnsiString& UIN)>;
using TOnURLProc = std::function<void(TObject* Sender, const AnsiString& Description, const AnsiString& URL,
                                      const AnsiString& UIN)>;
using TOnOffMsgProc =
    std::function<void(TObject* Sender, TDateTime DateTime, const AnsiString& Msg, const AnsiString& UIN)>;
using TOnOffURLProc = std::function<void(TObject* Sender, TDateTime DateTime, const AnsiString& Description,
                                         const AnsiString& URL, const AnsiString& UIN)>;
using TOnParseDirectPkt =
    std::function<void(TObject* Sender, const void* Buffer, uint32_t BufLen, bool Incoming, uint32_t UIN)>;
using TOnStatusChange = std::function<void(TObject* Sender, const AnsiString& UIN, uint32_t Status)>;
using TOnUserEvent = std::function<void(TObject* Sender, const AnsiString& UIN)>;
using TOnUserGeneralInfo = std::function<void(
    TObject* Sender, const AnsiString& UIN, const AnsiString& NickName, const AnsiString& FirstName,
    const AnsiString& LastName, const AnsiString& Email, const AnsiString& City, const AnsiString& State,
    const AnsiString& Phone, const AnsiString& Fax, const AnsiString& Street, const AnsiString& Cellular,
    const AnsiString& Zip, const AnsiString& Country, uint8_t TimeZone, bool PublishEmail)>;
using TOnUserWorkInfo = std::function<void(
    TObject* Sender, const AnsiString& UIN, const AnsiString& WCity, const AnsiString& WState,
    const AnsiString& WPhone, const AnsiString& WFax, const AnsiString& FAddress, const AnsiString& WZip,
    const AnsiString& WCountry, const AnsiString& WCompany, const AnsiString& WDepartment,
    const AnsiString& WPosition, const AnsiString& WOccupation, const AnsiString& WHomePage)>;
using TOnUserInfoMore =
    std::function<void(TObject* Sender, const AnsiString& UIN, uint16_t Age, uint8_t Gender,
                       const AnsiString& HomePage, uint16_t BirthYear, uint16_t BirthMonth, uint16_t BirthDay,
                       const AnsiString& Lang1, const AnsiString& Lang2, const AnsiString& Lang3)>;
using TOnUserInfoAbout = std::function<void(TObject* Sender, const AnsiString& UIN, const AnsiString& About)>;
// The lists are the handler's to keep: a handler that does not take them over
// lets them go when it returns.
using TOnUserInfoInterests =
    std::function<void(TObject* Sender, const AnsiString& UIN, std::unique_ptr<TStringList> Interests)>;
using TOnUserInfoMoreEmails =
    std::function<void(TObject* Sender, const AnsiString& UIN, std::unique_ptr<TStringList> Emails)>;
using TOnUserInfoBackground =
    std::function<void(TObject* Sender, const AnsiString& UIN, std::unique_ptr<TStringList> Pasts,
                       std::unique_ptr<TStringList> Affiliations)>;
// One user of a search reply; SearchComplete marks the last of a page. A
// record that holds no whole user is not reported, except the last one of a
// page: it still ends the page, with an empty UIN, empty texts and zeros.
using TOnUserFound =
    std::function<void(TObject* Sender, const AnsiString& UIN, const AnsiString& Nick,
                       const AnsiString& FirstName, const AnsiString& LastName, const AnsiString& Email,
                       uint16_t Status, uint8_t Gender, uint8_t Age, bool SearchComplete, bool Authorize)>;
// The list is the handler's to keep (DestroyUINList releases it early); a
// handler that does not take it over lets it go when it returns.
using TOnServerListRecv =
    std::function<void(TObject* Sender, std::unique_ptr<TSrvContactList> SrvContactList)>;
using TOnZovMsgAck = std::function<void(TObject* Sender, const AnsiString& UIN, uint16_t ID,
                                        uint8_t AcceptType, const AnsiString& AcceptMsg)>;
using TOnMsgAck = std::function<void(TObject* Sender, const AnsiString& UIN, uint16_t ID)>;
using TOnAutoMsgResponse = std::function<void(TObject* Sender, const AnsiString& UIN, uint16_t ID,
                                              uint8_t RespStatus, const AnsiString& Msg)>;
// The list is the handler's to keep, as with the information lists above.
using TOnContactListRecv =
    std::function<void(TObject* Sender, const AnsiString& UIN, std::unique_ptr<TStringList> ContactList)>;
using TOnContactListReq =
    std::function<void(TObject* Sender, const AnsiString& UIN, const AnsiString& Reason)>;
using TOnDirectPktAck = std::function<void(TObject* Sender, uint16_t ID)>;
using TOnSMSAck = std::function<void(TObject* Sender, const AnsiString& Source, const AnsiString& Network,
                                     const AnsiString& MsgId, bool Deliverable)>;
using TOnOnlineInfo =
    std::function<void(TObject* Sender, const AnsiString& UIN, uint16_t Port, const AnsiString& InternalIP,
                       const AnsiString& ExternalIP, uint8_t ProtoVer, uint8_t UserCaps)>;
using TOnSMSReply = std::function<void(TObject* Sender, const AnsiString& Source, const AnsiString& SmsSender,
                                       const AnsiString& Time, const AnsiString& Text)>;
using TOnInfoChanged = std::function<void(TObject* Sender, TInfoType InfoType, bool ChangedOk)>;
using TOnAuthResponse =
    std::function<void(TObject* Sender, const AnsiString& UIN, bool Granted, const AnsiString& Reason)>;
using TOnAuthRequest =
    std::function<void(TObject* Sender, const AnsiString& UIN, AnsiString& Reason, bool& Authorize)>;
using TOnChangeResponse = std::function<void(TObject* Sender, uint16_t ErrorCode)>;
using TOnUserInfoShort = std::function<void(
    TObject* Sender, const AnsiString& UIN, const AnsiString& NickName, const AnsiString& FirstName,
    const AnsiString& LastName, const AnsiString& Email, bool UserFound, bool AuthRequired)>;

class DUVIZozuza : public TComponent {
 public:
  explicit DUVIZozuza(TComponent* AOwner);
  ~DUVIZozuza() override;

  // ---- published properties
  bool DisableDirectConnections() const { return disableDirectConnections_; }
  void SetDisableDirectConnections(bool Value) { disableDirectConnections_ = Value; }
  TProxyType ProxyType() const { return proxyType_; }
  void SetProxyType(TProxyType Value) { proxyType_ = Value; }
  const AnsiString& ProxyHost() const { return proxyHost_; }
  void SetProxyHost(const AnsiString& Value) { proxyHost_ = Value; }
  uint16_t ProxyPort() const { return proxyPort_; }
  void SetProxyPort(uint16_t Value) { proxyPort_ = Value; }
  const AnsiString& ProxyUserID() const { return proxyUserID_; }
  void SetProxyUserID(const AnsiString& Value) { proxyUserID_ = Value; }
  bool ProxyResolve() const { return proxyResolve_; }
  void SetProxyResolve(bool Value) { proxyResolve_ = Value; }
  bool ProxyAuth() const { return proxyAuth_; }
  void SetProxyAuth(bool Value) { proxyAuth_ = Value; }
  const AnsiString& ProxyPass() const { return proxyPass_; }
  void SetProxyPass(const AnsiString& Value) { proxyPass_ = Value; }
  uint32_t UIN() const { return uin_; }
  void SetUIN(uint32_t Value) { uin_ = Value; }
  const AnsiString& Password() const { return password_; }
  void SetPassword(const AnsiString& Value) { password_ = Value; }
  TICQLangType ErrorLanguage() const { return errorLanguage_; }
  // Also passed to the server connection, so that its reports follow.
  void SetErrorLanguage(TICQLangType Value);
  const AnsiString& ICQServer() const { return icqServer_; }
  void SetICQServer(const AnsiString& Value) { icqServer_ = Value; }
  uint16_t ICQPort() const { return icqPort_; }
  void SetICQPort(uint16_t Value) { icqPort_ = Value; }
  // The process-wide range of local ports for listening sockets.
  uint16_t PortRangeFirst() const { return gPortRange.First; }
  void SetPortRangeFirst(uint16_t Value) { gPortRange.First = Value; }
  uint16_t PortRangeLast() const { return gPortRange.Last; }
  void SetPortRangeLast(uint16_t Value) { gPortRange.Last = Value; }
  bool ConvertToPlaintext() const { return convertToPlaintext_; }
  void SetConvertToPlaintext(bool Value) { convertToPlaintext_ = Value; }
  // The lists hold UINs as decimal texts; assigning copies the given lines.
  TStrings* ContactList() const { return contactList_.get(); }
  void SetContactList(const TStrings* Value) { contactList_->Assign(Value); }
  TStrings* VisibleList() const { return visibleList_.get(); }
  void SetVisibleList(const TStrings* Value) { visibleList_->Assign(Value); }
  TStrings* InvisibleList() const { return invisibleList_.get(); }
  void SetInvisibleList(const TStrings* Value) { invisibleList_->Assign(Value); }
  const AnsiString& AutoAwayMessage() const { return autoAwayMessage_; }
  void SetAutoAwayMessage(const AnsiString& Value) { autoAwayMessage_ = Value; }
  // Seconds a log-in may take from Login to OnLogin; 0: no limit.
  uint8_t ConnectionTimeout() const { return connectionTimeout_; }
  void SetConnectionTimeout(uint8_t Value) { connectionTimeout_ = Value; }

  // ---- state the other parts of the client share
  bool LoggedIn() const { return loggedIn_; }
  bool Registering() const { return registering_; }
  bool FirstConnect() const { return firstConnect_; }
  uint16_t FlapSeq() const { return flapSeq_; }
  uint16_t MetaSeq() const { return metaSeq_; }
  uint16_t PeerSeq() const { return peerSeq_; }
  uint32_t CurrentStatus() const { return currentStatus_; }
  uint32_t DCCookie() const { return dcCookie_; }
  const AnsiString& LoginCookie() const { return loginCookie_; }
  const AnsiString& LastError() const { return lastError_; }
  // Why the last log-in's connection could not be made, with the server and
  // the reason (e.g. "Could not connect (host:5190: Connection refused)"),
  // where OnConnectionFailed comes without an OnError that said it; empty
  // otherwise. Reset by each log-in.
  const AnsiString& ConnectionFailure() const;
  TStringList* InfoRequests() const { return infoRequests_.get(); }
  TStringList* ShortInfoRequests() const { return shortInfoRequests_.get(); }
  const AnsiString& InfoUIN() const { return infoUIN_; }
  const AnsiString& ShortInfoUIN() const { return shortInfoUIN_; }
  TICQNet& Net() const { return *net_; }
  TMyTimer& Timer() const { return *timer_; }
  // The direct-connection manager of the current log-in; nullptr when none.
  TDirectControl* DirectControl() const { return directControl_.get(); }

  // ---- requests
  void Login(uint32_t Status = 0, bool BirthdayFlag = false);
  void RegisterNewUIN(const AnsiString& Password);
  void LogOff();
  void Disconnect();
  void SetStatus(uint32_t Status);
  void SendKeepAlive();
  // Messages through the server (icqmsg.cpp).
  void SendMessage(uint32_t UIN, const AnsiString& Msg);
  void SendICQMessage(int32_t UIN, const AnsiString& Msg);
  void SendURL(uint32_t UIN, const AnsiString& URL, const AnsiString& Description);
  void SendMessageAdvanced(uint32_t UIN, const AnsiString& Msg, uint16_t ID, bool RTFFormat);
  void RequestAwayMsg(uint32_t UIN, uint16_t ID, uint8_t Status);
  bool SendContacts(uint32_t UIN, const TStrings* Contacts, uint16_t ID);
  bool RequestContacts(uint32_t UIN, const AnsiString& Reason, uint16_t ID);
  void RequestOfflineMessages();

  // Contact, visible and invisible lists and the server-stored list
  // (icqlists.cpp). The local lists change whether logged in or not; the
  // server hears of a change only while logged in.
  bool AddContact(uint32_t UIN);
  bool AddContactMulti(std::span<const uint32_t> UINs);
  bool AddContactVisible(uint32_t UIN);
  bool AddContactInvisible(uint32_t UIN);
  void RemoveContact(uint32_t UIN);
  void RemoveContactVisible(uint32_t UIN);
  void RemoveContactInvisible(uint32_t UIN);
  void RequestContactList();
  void SSLChangeStart(bool Flag);
  void SSLChangeEnd();
  void SSLAddGroup(const AnsiString& GroupName, uint16_t GroupID);
  void SSLUpdateGroup(const AnsiString& GroupName, uint16_t GroupID, const TStrings* ItemIDs);
  void SSLDelGroup(const AnsiString& GroupName, uint16_t GroupID);
  void SSLAddUser(uint16_t GroupID, uint16_t ItemID, const AnsiString& UIN, const AnsiString& Nick,
                  const AnsiString& Text2, bool AwaitAuth, bool Update);
  void SSLDelUser(uint16_t GroupID, uint16_t ItemID, const AnsiString& UIN, const AnsiString& Nick,
                  const AnsiString& Text2, bool AwaitAuth);
  void SSLAddUserIntoList(uint16_t ItemID, const AnsiString& UIN, uint16_t ItemType);
  void SSLDelUserFromList(uint16_t ItemID, const AnsiString& UIN, uint16_t ItemType);
  void SendAuthRequest(uint32_t UIN, const AnsiString& Msg);
  // Releases a list handed out by OnServerListRecv; an empty one is left alone.
  void DestroyUINList(std::unique_ptr<TSrvContactList>& List);

  // SMS through the server (icqsms.cpp); nothing for an empty text.
  void SendSMS(const AnsiString& Destination, const AnsiString& Text);

  // Direct connections and file transfer (icqpeer.cpp). Each needs the
  // direct-connection manager of the log-in and does nothing without it.
  // The senders return the peer sequence of the packet, 0 when it could not
  // be sent (no connected message connection to the peer) or a text does not
  // fit whole into one packet (a message of more than PeerMsgRoom bytes).
  uint16_t SendMessageDirect(uint32_t UIN, const AnsiString& Msg, bool RTFFormat);
  uint16_t SendContactsDC(uint32_t UIN, const TStrings* Contacts);
  uint16_t RequestContactsDC(uint32_t UIN, const AnsiString& Reason);
  // Opens the message connection when there is none, waiting (the main loop
  // runs meanwhile) up to about 3.1 s; true when the peer is connected.
  bool DirectConnectionEstabilished(uint32_t UIN);
  // Files: full file names, one per line. Nothing is sent (and 0 returned)
  // for an empty list, a name that is no readable file, or a description and
  // first file name that do not fit whole into the request.
  uint16_t SendFileDC(uint32_t UIN, const AnsiString& Files, const AnsiString& Description);
  void SendFileCancel(uint32_t UIN);
  // Answers a file request; a request accepted gets a receiving connection,
  // whose port the answer names and RequestRec.Port holds.
  bool FTResponse(TFTRequestRec& RequestRec, bool Accept, const AnsiString& Reason);
  void FTCancel(uint32_t UIN);
  bool FTStartResponse(const TFTStartRec& StartRec);
  // The manager's handler of every peer packet no connection took.
  void HDirectMsg(TObject* Sender, uint32_t UIN, const uint8_t* Pkt, uint32_t Len);

  // Directory searches, user information and the own entry (icqmeta.cpp).
  void RequestInfo(uint32_t UIN);
  void RequestInfoShort(uint32_t UIN);
  void SearchByMail(const AnsiString& Email);
  void SearchByUIN(uint32_t UIN);
  void SearchByName(const AnsiString& FirstName, const AnsiString& LastName, const AnsiString& Nick,
                    const AnsiString& Email);
  void SearchRandom(uint16_t Group);
  // Language, Country, Occupation, Organization and Past are names of the
  // directory tables; a name not in its table leaves that criterion out.
  void SearchWhitePages(const AnsiString& First, const AnsiString& Last, const AnsiString& Nick,
                        const AnsiString& Email, uint16_t MinAge, uint16_t MaxAge, uint8_t Gender,
                        const AnsiString& Language, const AnsiString& City, const AnsiString& Country,
                        const AnsiString& Company, const AnsiString& Department, const AnsiString& Position,
                        const AnsiString& Occupation, const AnsiString& Organization,
                        const AnsiString& OrgKeywords, const AnsiString& Past, const AnsiString& PastKeywords,
                        const AnsiString& Keywords, bool OnlineOnly);
  void SetSelfInfoGeneral(const AnsiString& Nick, const AnsiString& First, const AnsiString& Last,
                          const AnsiString& Email, const AnsiString& City, const AnsiString& State,
                          const AnsiString& Phone, const AnsiString& Fax, const AnsiString& Street,
                          const AnsiString& Cellular, const AnsiString& Zip, const AnsiString& Country,
                          uint8_t TimeZone, bool PublishEmail);
  void SetSelfInfoMore(uint16_t Age, uint8_t Gender, const AnsiString& HomePage, uint16_t BirthYear,
                       uint8_t BirthMonth, uint8_t BirthDay, const AnsiString& Lang1, const AnsiString& Lang2,
                       const AnsiString& Lang3);
  void SetSelfInfoAbout(const AnsiString& About);
  void ChangePassword(const AnsiString& Password);
  void ChangePasswordPtr(const void* Buffer, uint16_t Len);
  void UnregisterUIN(const AnsiString& Password);
  void SetAuthorization(bool AuthorizationRequired, bool WebAware);

  // ---- events
  TNotifyEvent OnLogin;
  TNotifyEvent OnLogOff;
  TOnMsgProc OnMessageRecv;
  TOnURLProc OnURLRecv;
  TOnOffMsgProc OnOfflineMsgRecv;
  TOnOffURLProc OnOfflineURLRecv;
  TOnZovPktParse OnPktParse;
  TOnParseDirectPkt OnPktDirectParse;
  TNotifyEvent OnConnectionFailed;
  TOnStatusChange OnStatusChange;
  TOnUserEvent OnUserOffline;
  TOnUserEvent OnAddedYou;
  TOnUserGeneralInfo OnUserGeneralInfo;
  TOnUserWorkInfo OnUserWorkInfo;
  TOnUserInfoMore OnUserInfoMore;
  TOnUserInfoAbout OnUserInfoAbout;
  TOnUserInfoInterests OnUserInfoInterests;
  TOnUserInfoMoreEmails OnUserInfoMoreEmails;
  TOnUserInfoBackground OnUserInfoBackground;
  TOnUserFound OnUserFound;
  TNotifyEvent OnUserNotFound;
  TOnServerListRecv OnServerListRecv;
  TOnZovMsgAck OnAdvancedMsgAck;
  TOnMsgAck OnMsgAck;
  TOnUserEvent OnNewUINRegistered;
  TNotifyEvent OnNewUINRefused;
  TOnAutoMsgResponse OnAutoMsgResponse;
  TNotifyEvent OnUnregisterOk;
  TNotifyEvent OnUnregisterBadPassword;
  TOnContactListRecv OnContactListRecv;
  TOnContactListReq OnContactListRequest;
  TOnDirectPktAck OnDirectPacketAck;
  TNotifyEvent OnSMSRefused;
  TOnSMSAck OnSMSAck;
  TOnOnlineInfo OnOnlineInfo;
  TOnError OnError;
  TOnSMSReply OnSMSReply;
  TOnInfoChanged OnInfoChanged;
  TNotifyEvent OnAuthorizationChangedOk;
  TOnAuthResponse OnAuthResponse;
  TOnAuthRequest OnAuthRequest;
  TOnChangeResponse OnSSLChangeResponse;
  TOnFTRequest OnFTRequest;
  TOnFTInit OnFTInit;
  TOnFTStart OnFTStart;
  TOnFTFileData OnFTFileData;
  TOnFTFinish OnFTFinish;
  TOnSendFileStart OnSendFileStart;
  TOnSendFileData OnSendFileData;
  TOnSendFileFinish OnSendFileFinish;
  TOnUserInfoShort OnUserInfoShort;

  // Every frame the server connection completes; bound to the connection by the
  // constructor.
  void HandlePacket(TFlapHdr& Flap, const uint8_t* Data);

 private:
  // Every internal failure report ends here: LastError, then OnError.
  void OnIntError(TObject* Sender, TErrorType ErrorType, const AnsiString& ErrorMsg);
  // OnIntError with the text of an error code in ErrorLanguage.
  void ReportError(TErrorType ErrorType, int Code);
  // Hands a finished frame to the server connection.
  void Send(const TRawPkt& Pkt);

  // Notifications of the server connection and of the timer.
  void FTOnDisconnect(TObject* Sender);
  void FTOnConnectError(TObject* Sender);
  void FTOnPktParse(TObject* Sender, const void* Buffer, uint32_t BufLen, bool Incoming);
  void FTOnDirectParse(TObject* Sender, const void* Buffer, uint32_t BufLen, bool Incoming, uint32_t UIN);
  void OnTimeout(TObject* Sender);
  void InitNetICQ();
  void FreeDirectControl();
  // Tells the application of the end of every transfer under way before the
  // manager goes; false when a handler ended the component.
  bool EndTransfers();
  void NewDirectControl();
  // A peer sequence for the next packet; 0 stays free to mean "not sent".
  uint16_t& NextPeerSeq();
  // Closes the server connection on the component's own account, which is no
  // failure of a log-in in progress.
  void CloseNet();

  // Frames by channel and SNAC.
  void HandleHello(const TFlapHdr& Flap);
  void HandleLoginReply(TRawPkt& Pkt);
  void HandleSnac(TRawPkt& Pkt);
  void HSnac0103(TRawPkt& Pkt);
  void HSnac0107(TRawPkt& Pkt);
  // The host versions (01/18) or the message of the day (01/13), whichever
  // comes first: servers in use today answer the families without a message
  // of the day.
  void RequestRates();
  void HSnac0903(TRawPkt& Pkt);
  void HSnac030B(TRawPkt& Pkt);
  void HSnac030C(TRawPkt& Pkt);
  void HSnac1701(TRawPkt& Pkt);
  void HSnac1705(TRawPkt& Pkt);
  // Messages, their acknowledgements and the "added you" notice (icqmsg.cpp).
  void HSnac0407(TRawPkt& Pkt);
  void HMessageCh1(TRawPkt& Pkt);
  // Start: where the cookie begins, for the acknowledgement that echoes it.
  void HMessageCh2(TRawPkt& Pkt, uint16_t Start, uint32_t CookieHigh, uint16_t ID);
  void HMessageCh4(TRawPkt& Pkt);
  void RaiseMessage(uint8_t MsgType, const AnsiString& Text, const AnsiString& UIN);
  void HSnac040b(TRawPkt& Pkt);
  void HSnac040C(TRawPkt& Pkt);
  void HSnac131C(TRawPkt& Pkt);
  // Lists (icqlists.cpp).
  void HSnac1306(TRawPkt& Pkt);
  void HSnac130E(TRawPkt& Pkt);
  void HSnac1319(TRawPkt& Pkt);
  void HSnac131B(TRawPkt& Pkt);
  // One frame of Family/SubType per UIN text that fits, or as many as the
  // list needs.
  void SendUinList(uint16_t Family, uint16_t SubType, std::span<const AnsiString> UINs);
  void SendUinOne(uint16_t Family, uint16_t SubType, uint32_t UIN);
  void SSLItem(uint16_t SubType, const AnsiString& Name, uint16_t GroupID, uint16_t ItemID, uint16_t ItemType,
               const AnsiString& Nick, bool AwaitAuth, const AnsiString& Text2);
  // Stored messages in meta replies, read from just after the command word.
  void HOfflineMsg(TRawPkt& Pkt);
  void HOfflineMsgDone();

  // Meta replies (icqmeta.cpp).
  void HSnac1503(TRawPkt& Pkt);
  void HMetaReply(TRawPkt& Pkt);
  void HMetaFullInfo(TRawPkt& Pkt, uint16_t Seq, uint16_t Sub);
  void HMetaShortInfo(TRawPkt& Pkt, uint16_t Seq);
  void HMetaFound(TRawPkt& Pkt, uint16_t Sub);
  // SMS (icqsms.cpp): the delivery report of a meta reply, read from its
  // result byte, and a phone's reply, read from after the message text.
  void HMetaSMSAck(TRawPkt& Pkt);
  void HSMSReply(TRawPkt& Pkt);

  // Cleared by the destructor: a handler of any event may delete the component,
  // and code that raises an event checks this before it goes on.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Counts the calls of Login and RegisterNewUIN, so that the failure of one
  // attempt can tell whether a handler has already started the next.
  uint32_t loginAttempt_ = 0;

  bool disableDirectConnections_ = false;
  TProxyType proxyType_ = P_NONE;
  AnsiString proxyHost_;
  uint16_t proxyPort_ = 0;
  AnsiString proxyUserID_;
  bool proxyResolve_ = false;
  bool proxyAuth_ = false;
  AnsiString proxyPass_;
  uint32_t uin_ = 0;
  AnsiString password_;
  TICQLangType errorLanguage_ = LANG_EN;
  AnsiString icqServer_;
  uint16_t icqPort_ = 0;
  bool convertToPlaintext_ = false;
  std::unique_ptr<TStringList> contactList_;
  std::unique_ptr<TStringList> visibleList_;
  std::unique_ptr<TStringList> invisibleList_;
  AnsiString autoAwayMessage_;
  uint8_t connectionTimeout_ = 0;

  std::unique_ptr<TICQNet> net_;
  std::unique_ptr<TDirectControl> directControl_;
  std::unique_ptr<TMyTimer> timer_;
  uint16_t flapSeq_ = 0;
  uint16_t metaSeq_ = 0;
  uint16_t peerSeq_ = 0;
  AnsiString loginCookie_;
  uint32_t currentStatus_ = 0;
  uint32_t dcCookie_ = 0;
  bool loggedIn_ = false;
  bool registering_ = false;
  bool firstConnect_ = false;
  // From Login or RegisterNewUIN until OnLogin, the registration's answer or a
  // reported failure.
  bool loginPending_ = false;
  bool closingNet_ = false;
  // RATESREQUEST has been sent in this log-in.
  bool ratesRequested_ = false;
  AnsiString registerPassword_;
  AnsiString lastError_;
  std::unique_ptr<TStringList> infoRequests_;
  std::unique_ptr<TStringList> shortInfoRequests_;
  // The UIN of the information reply being parsed.
  AnsiString infoUIN_;
  AnsiString shortInfoUIN_;
};

}  // namespace icq
