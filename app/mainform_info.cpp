// The main window's side of the user details: the info action asks the
// directory about the selected user and shows the details dialog, and the
// six info replies fill the dialog's pages as they arrive.
#include "app/mainform.h"
#include "app/records.h"
#include "engine270/cursor.h"

// The engine's headers come before any that bring in Qt.
#include "app/icquserinfoform.h"

void TMainForm::bindInfoEvents() {
  using S = const AnsiString&;
  ICQClient1->OnUserGeneralInfo = [this](TObject* Sender, S UIN, S NickName, S FirstName, S LastName, S Email,
                                         S City, S State, S Phone, S Fax, S Street, S Cellular, S Zip,
                                         S Country, uint8_t TimeZone, bool PublishEmail) {
    ICQClient1UserGeneralInfo(Sender, UIN, NickName, FirstName, LastName, Email, City, State, Phone, Fax,
                              Street, Cellular, Zip, Country, TimeZone, PublishEmail);
  };
  ICQClient1->OnUserWorkInfo = [this](TObject* Sender, S UIN, S WCity, S WState, S WPhone, S WFax, S FAddress,
                                      S WZip, S WCountry, S WCompany, S WDepartment, S WPosition,
                                      S WOccupation, S WHomePage) {
    ICQClient1UserWorkInfo(Sender, UIN, WCity, WState, WPhone, WFax, FAddress, WZip, WCountry, WCompany,
                           WDepartment, WPosition, WOccupation, WHomePage);
  };
  ICQClient1->OnUserInfoMore = [this](TObject* Sender, S UIN, uint16_t Age, uint8_t Gender, S HomePage,
                                      uint16_t BirthYear, uint16_t BirthMonth, uint16_t BirthDay, S Lang1,
                                      S Lang2, S Lang3) {
    ICQClient1UserInfoMore(Sender, UIN, Age, Gender, HomePage, BirthYear, BirthMonth, BirthDay, Lang1, Lang2,
                           Lang3);
  };
  ICQClient1->OnUserInfoAbout = [this](TObject* Sender, S UIN, S About) {
    ICQClient1UserInfoAbout(Sender, UIN, About);
  };
  ICQClient1->OnUserInfoInterests = [this](TObject* Sender, S UIN, std::unique_ptr<TStringList> Interests) {
    ICQClient1UserInfoInterests(Sender, UIN, *Interests);
  };
  ICQClient1->OnUserInfoBackground = [this](TObject* Sender, S UIN, std::unique_ptr<TStringList> Pasts,
                                            std::unique_ptr<TStringList> Affiliations) {
    ICQClient1UserInfoBackground(Sender, UIN, *Pasts, *Affiliations);
  };
}

void TMainForm::infoActionExecute(TObject*) {
  TGridRect sel = grid->Selection();
  if (sel.Top != sel.Bottom) return;
  const oid_t oid = rowUserId(sel.Top);
  if (oid == 0) return;
  dbReference<User> ref(oid);
  uint32_t uin = 0;
  {
    dbCursor<User> cursor;
    User* user = cursor.at(ref);
    uin = uint32_t(user->UIN);
  }
  app::commit();
  // Cleared before the request, whose replies may come at once.
  if (userInfoForm != nullptr) userInfoForm->clearFor(UIntToStr(uin));
  ICQClient1->RequestInfo(uin);
  if (userInfoForm != nullptr) userInfoForm->ShowModal();
}

void TMainForm::ICQClient1UserGeneralInfo(TObject*, const AnsiString& UIN, const AnsiString& NickName,
                                          const AnsiString& FirstName, const AnsiString& LastName,
                                          const AnsiString& Email, const AnsiString& City, const AnsiString&,
                                          const AnsiString&, const AnsiString&, const AnsiString& Street,
                                          const AnsiString& Cellular, const AnsiString& Zip,
                                          const AnsiString& Country, uint8_t TimeZone, bool) {
  if (userInfoForm == nullptr || !userInfoForm->shows(UIN)) return;
  TICQUserInfoForm& f = *userInfoForm;
  f.UINLabel->SetCaption(UIN);
  f.NickNameLabel->SetCaption(NickName);
  f.FirstNameLabel->SetCaption(FirstName);
  f.LastNameLabel->SetCaption(LastName);
  f.EmailLabel->SetCaption(Email);
  f.StreetLabel->SetCaption(Street);
  f.CityLabel->SetCaption(City);
  f.CountryLabel->SetCaption(Country);
  f.ZipLabel->SetCaption(Zip);
  f.CellularLabel->SetCaption(Cellular);
  f.TimeZoneLabel->SetCaption(IntToStr(TimeZone));
}

void TMainForm::ICQClient1UserWorkInfo(TObject*, const AnsiString& UIN, const AnsiString& WCity,
                                       const AnsiString& WState, const AnsiString& WPhone,
                                       const AnsiString& WFax, const AnsiString& FAddress,
                                       const AnsiString& WZip, const AnsiString& WCountry,
                                       const AnsiString& WCompany, const AnsiString& WDepartment,
                                       const AnsiString& WPosition, const AnsiString& WOccupation,
                                       const AnsiString& WHomePage) {
  if (userInfoForm == nullptr || !userInfoForm->shows(UIN)) return;
  TICQUserInfoForm& f = *userInfoForm;
  f.WCityLabel->SetCaption(WCity);
  f.WStateLabel->SetCaption(WState);
  f.WPhoneLabel->SetCaption(WPhone);
  f.WFaxLabel->SetCaption(WFax);
  f.WAddressLabel->SetCaption(FAddress);
  f.WZipLabel->SetCaption(WZip);
  f.WCountryLabel->SetCaption(WCountry);
  f.WCompanyLabel->SetCaption(WCompany);
  f.WDepartmentLabel->SetCaption(WDepartment);
  f.WPositionLabel->SetCaption(WPosition);
  f.WOccupationLabel->SetCaption(WOccupation);
  f.WHomePageLabel->SetCaption(WHomePage);
}

void TMainForm::ICQClient1UserInfoMore(TObject*, const AnsiString& UIN, uint16_t Age, uint8_t Gender,
                                       const AnsiString& HomePage, uint16_t BirthYear, uint16_t BirthMonth,
                                       uint16_t BirthDay, const AnsiString& Lang1, const AnsiString& Lang2,
                                       const AnsiString& Lang3) {
  if (userInfoForm == nullptr || !userInfoForm->shows(UIN)) return;
  TICQUserInfoForm& f = *userInfoForm;
  f.AgeLabel->SetCaption(IntToStr(Age));
  f.GenderLabel->SetCaption(app::genderText(Gender));
  f.HomePageLabel->SetCaption(HomePage);
  f.DayOfBirthLabel->SetCaption(IntToStr(BirthYear) + "/" + IntToStr(BirthMonth) + "/" + IntToStr(BirthDay));
  f.Language1Label->SetCaption(Lang1);
  f.Language2Label->SetCaption(Lang2);
  f.Language3Label->SetCaption(Lang3);
}

void TMainForm::ICQClient1UserInfoAbout(TObject*, const AnsiString& UIN, const AnsiString& About) {
  if (userInfoForm == nullptr || !userInfoForm->shows(UIN)) return;
  userInfoForm->AboutMemo->SetText(About);
}

void TMainForm::ICQClient1UserInfoInterests(TObject*, const AnsiString& UIN, const TStrings& Interests) {
  if (userInfoForm == nullptr || !userInfoForm->shows(UIN)) return;
  app::fillNameValueList(userInfoForm->InterestsView, Interests);
}

void TMainForm::ICQClient1UserInfoBackground(TObject*, const AnsiString& UIN, const TStrings& Pasts,
                                             const TStrings& Affiliations) {
  if (userInfoForm == nullptr || !userInfoForm->shows(UIN)) return;
  app::fillNameValueList(userInfoForm->PastsListView, Pasts);
  app::fillNameValueList(userInfoForm->AffiliationsListView, Affiliations);
}
