// The user details dialog: kept from start-up to exit and shown modally by
// the info action; the directory's six info replies fill its pages while it
// is open.
#pragma once

#include <vector>

#include "platform/gui/comctrls.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

class TICQUserInfoForm : public TForm {
 public:
  explicit TICQUserInfoForm(TComponent* AOwner);

  TPageControl* PageControl1;
  TTabSheet* GeneralSheet;
  TTabSheet* WorkSheet;
  TTabSheet* PastSheet;
  TTabSheet* AboutSheet;
  TButton* exitButton;

  // General: main, living, other.
  TLabel* UINLabel;
  TLabel* FirstNameLabel;
  TLabel* LastNameLabel;
  TLabel* EmailLabel;
  TLabel* NickNameLabel;
  TLabel* StreetLabel;
  TLabel* CityLabel;
  TLabel* CountryLabel;
  TLabel* ZipLabel;
  TLabel* TimeZoneLabel;
  TLabel* AgeLabel;
  TLabel* GenderLabel;
  TLabel* HomePageLabel;
  TLabel* DayOfBirthLabel;
  TLabel* Language1Label;
  TLabel* Language2Label;
  TLabel* Language3Label;
  TLabel* CellularLabel;
  // Work.
  TLabel* WCityLabel;
  TLabel* WStateLabel;
  TLabel* WPhoneLabel;
  TLabel* WFaxLabel;
  TLabel* WAddressLabel;
  TLabel* WZipLabel;
  TLabel* WCountryLabel;
  TLabel* WCompanyLabel;
  TLabel* WDepartmentLabel;
  TLabel* WPositionLabel;
  TLabel* WOccupationLabel;
  TLabel* WHomePageLabel;
  // Past and about.
  TListView* PastsListView;
  TListView* AffiliationsListView;
  TMemo* AboutMemo;
  TListView* InterestsView;

  void exitButtonClick(TObject* Sender);

  // Empties every field and shows UIN, before the window is opened for that
  // user: no other user's details stay, and a field the directory does not
  // answer stays empty.
  void clearFor(const AnsiString& UIN);
  // True when the window is open for (was last cleared for) UIN: replies
  // about another user are not shown.
  bool shows(const AnsiString& UIN) const { return UIN == shownUIN_; }

 private:
  std::vector<TLabel*> fields_;
  AnsiString shownUIN_;
};

namespace app {
// Fills a two-column list from "name=value" entries, skipping entries whose
// name or value is empty.
void fillNameValueList(TListView* view, const TStrings& entries);
// The text a directory gender code is shown as.
AnsiString genderText(uint8_t gender);
}  // namespace app
