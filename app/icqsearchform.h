// The search dialog: the criteria of a white-pages search, how many new users
// to gather and how long to wait between pages. The criteria live in the
// single `SearchRecord` record, so the dialog reopens as it was left; it is
// created once by the main window and kept.
#pragma once

#include <cstdint>

#include "platform/gui/actnlist.h"
#include "platform/gui/forms.h"
#include "platform/gui/stdctrls.h"

class TICQSearchForm : public TForm {
 public:
  explicit TICQSearchForm(TComponent* AOwner);

  TLabel* FirstNameLabel;
  TEdit* FirstNameEdit;
  TLabel* EmailLabel;
  TEdit* EmailEdit;
  TLabel* CityLabel;
  TEdit* CityEdit;
  TLabel* LastNameLabel;
  TEdit* LastNameEdit;
  TLabel* AgeLabel;
  TComboBox* AgeCB;
  TLabel* CountryLabel;
  TComboBox* CountryCB;
  TLabel* NickNameLabel;
  TEdit* NickNameEdit;
  TLabel* GenderLabel;
  TComboBox* GenderCB;
  TLabel* LanguageLabel;
  TComboBox* LanguageCB;
  TLabel* CompanyLabel;
  TEdit* CompanyEdit;
  TLabel* DepartmentLabel;
  TEdit* DepartmentEdit;
  TLabel* OccupationLabel;
  TComboBox* OccupationCB;
  TLabel* PositionLabel;
  TEdit* PositionEdit;
  TLabel* PastAffilLabel;
  TComboBox* PastAffilCB;
  TLabel* PastAffilKeyWordsLabel;
  TEdit* PastAffilKeyWordsEdit;
  TLabel* OrganizationLabel;
  TComboBox* OrganizationCB;
  TLabel* OrganizationKeyWordsLabel;
  TEdit* OrganizationKeyWordsEdit;
  TLabel* KeyWordLabel;
  TEdit* KeyWordEdit;
  TCheckBox* OnlineCB;
  TLabel* totalRecordLabel;
  TEdit* totalRecord;
  TLabel* delayLabel;
  TEdit* delay;
  TButton* searchButton;
  TButton* cancelButton;
  TActionList* ActionList1;
  TAction* searchAction;
  TAction* exitAction;

  void searchActionExecute(TObject* Sender);
  void exitActionExecute(TObject* Sender);
  void FormClose(TObject* Sender, TCloseAction& Action);

  // The number of records to search, when its text is a whole number that
  // the stored 16-bit field holds.
  bool TotalRecordNumber(int32_t& Value) const;
  // The delay between pages in milliseconds, when its text is a whole number.
  bool DelayNumber(int32_t& Value) const;
  // The text of a list's chosen item; "" when nothing (or typed text) is chosen.
  static AnsiString ChosenText(TComboBox* List);

 private:
  void CreateControls();
  void FillLists();
  // Restores the controls from the stored criteria, or stores the first ones.
  void LoadCriteria();
  // Writes the controls into the stored criteria; a number that does not
  // convert keeps the stored one.
  void SaveCriteria();
};

namespace app {
// The ages sent for an item of the age list; (0, 0) sends no age criterion.
void SearchAgeRange(int AgeIndex, uint16_t& MinAge, uint16_t& MaxAge);
// The gender code sent for an item of the gender list.
uint8_t SearchGender(int GenderIndex);
}  // namespace app
