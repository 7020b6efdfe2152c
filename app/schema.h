// What the operator's work leaves behind: the six persistent classes of the
// application, the date type their records use, and the one database object
// of the process. Field order in each description is the order the stored
// tables have, so it must not change without a schema conversion.
#pragma once

#include <cstdint>
#include <string>

#include "engine270/class.h"
#include "engine270/query.h"
#include "engine270/vexla.h"

// A date stored as its stamp; queries name its value `<field>.stamp`.
class DateTime : public dbDateTime {
 public:
  DateTime() = default;
  DateTime(const dbDateTime& d) : dbDateTime(d) {}
  DateTime(int year, int month, int day, int hour, int minute, int second)
      : dbDateTime(year, month, day, hour, minute, second) {}
};

// The criteria of the search dialog; list fields hold the list's item index.
struct SearchRecord {
  const char* FirstNameEdit;
  const char* EmailEdit;
  const char* CityEdit;
  const char* LastNameEdit;
  int16_t AgeCB;
  int16_t CountryCB;
  const char* NickNameEdit;
  int16_t GenderCB;
  int16_t LanguageCB;
  const char* CompanyEdit;
  const char* DepartmentEdit;
  const char* PositionEdit;
  int16_t OccupationCB;
  const char* PastAffilKeyWordsEdit;
  int16_t PastAffilCB;
  const char* OrganizationKeyWordsEdit;
  int16_t OrganizationCB;
  const char* KeyWordEdit;
  bool OnlineCB;
  int16_t totalRecord;
  int32_t delay;
  DB_CLASS(SearchRecord, DB_FIELD(FirstNameEdit), DB_FIELD(EmailEdit), DB_FIELD(CityEdit),
           DB_FIELD(LastNameEdit), DB_FIELD(AgeCB), DB_FIELD(CountryCB), DB_FIELD(NickNameEdit),
           DB_FIELD(GenderCB), DB_FIELD(LanguageCB), DB_FIELD(CompanyEdit), DB_FIELD(DepartmentEdit),
           DB_FIELD(PositionEdit), DB_FIELD(OccupationCB), DB_FIELD(PastAffilKeyWordsEdit),
           DB_FIELD(PastAffilCB), DB_FIELD(OrganizationKeyWordsEdit), DB_FIELD(OrganizationCB),
           DB_FIELD(KeyWordEdit), DB_FIELD(OnlineCB), DB_FIELD(totalRecord), DB_FIELD(delay));
};

// The operator's login and the main window's layout (one record).
struct Setting {
  int32_t icqno = 0;
  const char* password = "";
  int32_t totalList = 0;
  int16_t col2 = 0;
  int16_t col3 = 0;
  int16_t col4 = 0;
  int16_t col5 = 0;
  int16_t col6 = 0;
  int16_t leftBoxWidth = 0;
  bool playSound = false;
  DB_CLASS(Setting, DB_FIELD(icqno), DB_FIELD(password), DB_FIELD(totalList), DB_FIELD(col2), DB_FIELD(col3),
           DB_FIELD(col4), DB_FIELD(col5), DB_FIELD(col6), DB_FIELD(leftBoxWidth), DB_FIELD(playSound));
};

// One ICQ user found by a search or met through an incoming message. The
// tree index of a date goes on its stamp, which is what queries order by.
struct User {
  DateTime lastUpdate = DateTime(dbDateTime::now());
  int32_t UIN = 0;
  const char* Nick = "";
  const char* FirstName = "";
  const char* LastName = "";
  const char* Email = "";
  int8_t Gender = 0;
  int8_t Age = 0;
  bool Authorize = false;
  bool newMessage = false;
  DB_CLASS(User, DB_FIELD(lastUpdate, dbIndexed), DB_FIELD(UIN, dbHashed), DB_FIELD(Nick),
           DB_FIELD(FirstName), DB_FIELD(LastName), DB_FIELD(Email), DB_FIELD(Gender), DB_FIELD(Age),
           DB_FIELD(Authorize), DB_FIELD(newMessage));
};

// One message sent, received or waiting in the broadcast queue. The tree
// index on `sent` finds a queued message without a pass over the history;
// a file made before it had the index gets it when the program opens it.
// Queued messages come out of it newest first (messages with equal keys
// enter the tree in front of each other), so the queue is stored last
// recipient first.
struct ICQMessage {
  dbReference<User> user;
  DateTime transDate;
  const char* msg = "";
  bool replyMsg = false;
  bool sent = false;
  DB_CLASS(ICQMessage, DB_FIELD(user), DB_FIELD(transDate, dbIndexed), DB_FIELD(msg), DB_FIELD(replyMsg),
           DB_FIELD(sent, dbIndexed));
};

// Registered with the engine so that stored files keep the table; no window
// reads or writes it. The members lie in another order than the description.
struct ChequeSetup {
  const char* name;
  float pageHeight, pageWidth;
  int16_t nameLeft, nameTop;
  int32_t nameColor;
  dbArray<int8_t> nameFont;
  int16_t amountLeft, amountTop;
  int32_t amountColor;
  dbArray<int8_t> amountFont;
  int16_t amountTextLeft, amountTextTop;
  int32_t amountTextColor;
  dbArray<int8_t> amountTextFont;
  int16_t amount2Left, amount2Top, separateLen, imageTop, imageLeft;
  dbArray<int8_t> image;
  int16_t yearLeft, yearTop;
  int32_t yearColor;
  dbArray<int8_t> yearFont;
  int16_t monthLeft, monthTop;
  int32_t monthColor;
  dbArray<int8_t> monthFont;
  int16_t dayLeft, dayTop;
  int32_t dayColor;
  dbArray<int8_t> dayFont;
  const char* string;
  bool vertical, chineseAmount, englishMonth;
  int16_t image2Top, image2Left;
  dbArray<int8_t> image2;
  bool autoSaveCheque;
  int32_t chequeNo;
  int16_t backLeft, backTop;
  int32_t backColor;
  dbArray<int8_t> backFont;
  DB_CLASS(ChequeSetup, DB_FIELD(pageWidth), DB_FIELD(pageHeight), DB_FIELD(nameLeft), DB_FIELD(nameTop),
           DB_FIELD(nameColor), DB_FIELD(nameFont), DB_FIELD(amountLeft), DB_FIELD(amountTop),
           DB_FIELD(amountColor), DB_FIELD(amountFont), DB_FIELD(amountTextLeft), DB_FIELD(amountTextTop),
           DB_FIELD(amountTextColor), DB_FIELD(amountTextFont), DB_FIELD(image), DB_FIELD(imageLeft),
           DB_FIELD(imageTop), DB_FIELD(yearLeft), DB_FIELD(yearTop), DB_FIELD(yearColor), DB_FIELD(yearFont),
           DB_FIELD(monthLeft), DB_FIELD(monthTop), DB_FIELD(monthColor), DB_FIELD(monthFont),
           DB_FIELD(dayLeft), DB_FIELD(dayTop), DB_FIELD(dayColor), DB_FIELD(dayFont), DB_FIELD(string),
           DB_FIELD(amount2Left), DB_FIELD(amount2Top), DB_FIELD(vertical), DB_FIELD(name),
           DB_FIELD(chineseAmount), DB_FIELD(englishMonth), DB_FIELD(separateLen), DB_FIELD(image2),
           DB_FIELD(image2Left), DB_FIELD(image2Top), DB_FIELD(autoSaveCheque), DB_FIELD(chequeNo),
           DB_FIELD(backLeft), DB_FIELD(backTop), DB_FIELD(backColor), DB_FIELD(backFont));
};

struct Cheque {
  const char* chequeNo;
  const char* description;
  double amount;
  const char* customerName;
  dbReference<ChequeSetup> setup;
  DateTime transDate;
  DB_CLASS(Cheque, DB_FIELD(chequeNo), DB_FIELD(description), DB_FIELD(amount), DB_FIELD(setup),
           DB_FIELD(transDate), DB_FIELD(customerName));
};

namespace app {
// Sizes the database object is made with.
constexpr size_t kDatabaseInitSize = 1024 * 1024;
constexpr size_t kDatabaseExtensionQuantum = 4 * 1024 * 1024;
constexpr size_t kDatabaseInitIndexSize = 65536;
// The name the database is opened under; its file is this name with ".mem",
// in the current directory.
inline constexpr const char* kDatabaseName = "VexICQTolvaner";
// The names of the application's tables, in the order they are declared.
inline constexpr const char* kTableNames[] = {"SearchRecord", "Setting",     "User",
                                              "ICQMessage",   "ChequeSetup", "Cheque"};
}  // namespace app

// The process's one database; it lives until the process ends.
extern vexlaDatabase db;
