// The search dialog: its lists, and the criteria kept in `SearchRecord`.
// The engine's headers come before Qt's, whose macros clash with their names.
#include "app/schema.h"
#include "engine270/cursor.h"
// (separate block)
#include <array>
#include <limits>
#include <string>

#include "app/icqsearchform.h"
#include "icq/voruduzitables.h"

namespace {

// Item k of this list matches row k of the table in app::SearchAgeRange; the blank first item
// matches the row that asks for no age.
constexpr const char* kAgeItems[] = {"", "18-22", "23-29", "30-39", "40-49", "50-59", "60 and above"};
// Item k is the code app::SearchGender returns for index k, so the blank item gives 0.
constexpr const char* kGenderItems[] = {"", "Female", "Male"};

// The texts of the controls, kept alive while a record made from them is stored.
struct ControlTexts {
  // keep does not check used, so one ControlTexts takes at most twelve texts; ReadControls stores
  // eleven.
  std::array<AnsiString, 12> texts;
  size_t used = 0;
  // Returns the pointer of its own copy, so the record's field stays valid after the control's
  // text changes, for as long as this object lives.
  const char* keep(const AnsiString& text) {
    texts[used] = text;
    return texts[used++].c_str();
  }
};

// ItemIndex is -1 when nothing is chosen, and that -1 is stored as it is.
int16_t ListIndex(TComboBox* list) {
  return int16_t(list->ItemIndex());
}

template <size_t N>
void AddTableNames(TComboBox* list, const std::array<icq::TICQCodeRec, N>& table) {
  // Every table list starts with a blank item, so table entry k sits at index k + 1 and index 0
  // means no choice.
  list->Items()->Add("");
  for (const icq::TICQCodeRec& rec : table) list->Items()->Add(rec.Name);
}

// Fills everything of `r` but the two numbers from the controls.
void ReadControls(const TICQSearchForm& f, SearchRecord& r, ControlTexts& keep) {
  // Every text field points into keep, so the record must be inserted or updated before keep is
  // destroyed.
  r.FirstNameEdit = keep.keep(f.FirstNameEdit->Text());
  r.EmailEdit = keep.keep(f.EmailEdit->Text());
  r.CityEdit = keep.keep(f.CityEdit->Text());
  r.LastNameEdit = keep.keep(f.LastNameEdit->Text());
  r.AgeCB = ListIndex(f.AgeCB);
  r.CountryCB = ListIndex(f.CountryCB);
  r.NickNameEdit = keep.keep(f.NickNameEdit->Text());
  r.GenderCB = ListIndex(f.GenderCB);
  r.LanguageCB = ListIndex(f.LanguageCB);
  r.CompanyEdit = keep.keep(f.CompanyEdit->Text());
  r.DepartmentEdit = keep.keep(f.DepartmentEdit->Text());
  r.PositionEdit = keep.keep(f.PositionEdit->Text());
  r.OccupationCB = ListIndex(f.OccupationCB);
  r.PastAffilKeyWordsEdit = keep.keep(f.PastAffilKeyWordsEdit->Text());
  r.PastAffilCB = ListIndex(f.PastAffilCB);
  r.OrganizationKeyWordsEdit = keep.keep(f.OrganizationKeyWordsEdit->Text());
  r.OrganizationCB = ListIndex(f.OrganizationCB);
  r.KeyWordEdit = keep.keep(f.KeyWordEdit->Text());
  r.OnlineCB = f.OnlineCB->Checked();
}

// A stored text field may be null, which shows as an empty edit.
AnsiString StoredText(const char* stored) {
  return stored != nullptr ? stored : "";
}

}  // namespace

namespace app {

void SearchAgeRange(int AgeIndex, uint16_t& MinAge, uint16_t& MaxAge) {
  static const uint16_t ranges[][2] = {{0, 0}, {18, 22}, {23, 29}, {30, 39}, {40, 49}, {50, 59}, {60, 2710}};
  // Anything but a listed range (nothing chosen, or typed text) asks for no
  // age, rather than for an age nobody has.
  if (AgeIndex < 0 || AgeIndex >= int(std::size(ranges))) AgeIndex = 0;
  // Example: index 3, the "30-39" item, gives 30 and 39; index -1 or 7 is first turned into 0 and
  // gives 0 and 0.
  MinAge = ranges[AgeIndex][0];
  MaxAge = ranges[AgeIndex][1];
}

uint8_t SearchGender(int GenderIndex) {
  // Indexes 0 to 2 are the blank, Female and Male items and are returned unchanged.
  if (GenderIndex >= 0 && GenderIndex <= 2) return uint8_t(GenderIndex);
  return uint8_t(GenderIndex - 2);
}

}  // namespace app

TICQSearchForm::TICQSearchForm(TComponent* AOwner) : TForm(AOwner) {
  // The order is needed: the lists must exist and be filled before LoadCriteria sets their item
  // indexes, or a stored index would find no item.
  CreateControls();
  FillLists();
  // Any close of the dialog passes through FormClose and so saves the criteria, whatever result it
  // closes with.
  OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
  LoadCriteria();
}

void TICQSearchForm::CreateControls() {
  SetName("ICQSearchForm");
  SetCaption("ICQ Search Dialog");
  SetBounds(0, 0, 723, 374);
  SetPosition(poDesktopCenter);
  SetBorderStyle(bsDialog);

  // Three columns of a label and its control.
  auto label = [this](TLabel*& l, const char* name, const char* caption, int col, int row, int height = 19) {
    l = new TLabel(this);
    l->SetName(name);
    l->SetParent(this);
    l->SetAutoSize(false);
    l->SetWordWrap(true);
    l->SetCaption(caption);
    // Each column is 236 px wide and each row 36 px high; a label sits 100 px left of its control
    // and 4 px lower. Example: column 1, row 2 puts the label at (248, 88) and the edit at (348,
    // 84).
    l->SetBounds(12 + col * 236, 16 + row * 36, 98, height);
  };
  auto edit = [this](TEdit*& e, const char* name, int col, int row) {
    e = new TEdit(this);
    e->SetName(name);
    e->SetParent(this);
    e->SetBounds(112 + col * 236, 12 + row * 36, 120, 26);
  };
  auto list = [this](TComboBox*& c, const char* name, int col, int row) {
    c = new TComboBox(this);
    c->SetName(name);
    c->SetParent(this);
    // csDropDown also takes typed text; the readers treat an index outside the items as no choice.
    c->SetStyle(csDropDown);
    c->SetBounds(112 + col * 236, 12 + row * 36, 120, 26);
  };

  label(FirstNameLabel, "FirstNameLabel", "First Name:", 0, 0);
  edit(FirstNameEdit, "FirstNameEdit", 0, 0);
  label(LastNameLabel, "LastNameLabel", "Last Name:", 0, 1);
  edit(LastNameEdit, "LastNameEdit", 0, 1);
  label(NickNameLabel, "NickNameLabel", "Nick Name:", 0, 2);
  edit(NickNameEdit, "NickNameEdit", 0, 2);
  label(EmailLabel, "EmailLabel", "Email:", 0, 3);
  edit(EmailEdit, "EmailEdit", 0, 3);
  label(CityLabel, "CityLabel", "City/State:", 0, 4);
  edit(CityEdit, "CityEdit", 0, 4);
  label(CountryLabel, "CountryLabel", "Country:", 0, 5);
  list(CountryCB, "CountryCB", 0, 5);
  label(AgeLabel, "AgeLabel", "Age:", 0, 6);
  list(AgeCB, "AgeCB", 0, 6);
  label(GenderLabel, "GenderLabel", "Gender:", 0, 7);
  list(GenderCB, "GenderCB", 0, 7);

  label(LanguageLabel, "LanguageLabel", "Language:", 1, 0);
  list(LanguageCB, "LanguageCB", 1, 0);
  label(CompanyLabel, "CompanyLabel", "Company:", 1, 1);
  edit(CompanyEdit, "CompanyEdit", 1, 1);
  label(DepartmentLabel, "DepartmentLabel", "Department:", 1, 2);
  edit(DepartmentEdit, "DepartmentEdit", 1, 2);
  label(PositionLabel, "PositionLabel", "Position:", 1, 3);
  edit(PositionEdit, "PositionEdit", 1, 3);
  label(OccupationLabel, "OccupationLabel", "Occupation:", 1, 4);
  list(OccupationCB, "OccupationCB", 1, 4);
  // Two-line captions get a 36 px label, the height of a whole row.
  label(PastAffilLabel, "PastAffilLabel", "Past\nAffiliation:", 1, 5, 36);
  list(PastAffilCB, "PastAffilCB", 1, 5);
  label(PastAffilKeyWordsLabel, "PastAffilKeyWordsLabel", "Keywords:\n(e.g. Navy)", 1, 6, 36);
  edit(PastAffilKeyWordsEdit, "PastAffilKeyWordsEdit", 1, 6);

  label(OrganizationLabel, "OrganizationLabel", "Organization\nType:", 2, 0, 36);
  list(OrganizationCB, "OrganizationCB", 2, 0);
  label(OrganizationKeyWordsLabel, "OrganizationKeyWordsLabel", "Keywords:\n(e.g. UN)", 2, 1, 36);
  edit(OrganizationKeyWordsEdit, "OrganizationKeyWordsEdit", 2, 1);
  label(KeyWordLabel, "KeyWordLabel", "Search By Keyword:", 2, 2, 36);
  edit(KeyWordEdit, "KeyWordEdit", 2, 2);
  OnlineCB = new TCheckBox(this);
  OnlineCB->SetName("OnlineCB");
  OnlineCB->SetParent(this);
  OnlineCB->SetCaption("Search Only Online Users");
  // The check box has no label, so it starts at a label's left edge in column 2, row 3.
  OnlineCB->SetBounds(12 + 2 * 236, 12 + 3 * 36, 220, 24);
  // These defaults hold only until LoadCriteria finds stored criteria, which overwrite them.
  OnlineCB->SetChecked(true);
  label(totalRecordLabel, "totalRecordLabel", "Number of record to search:", 2, 4, 36);
  edit(totalRecord, "totalRecord", 2, 4);
  totalRecord->SetText("20");
  label(delayLabel, "delayLabel", "Delay Time (millisecond):", 2, 5, 36);
  edit(delay, "delay", 2, 5);
  delay->SetText("3000");

  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  searchAction = new TAction(this);
  searchAction->SetName("searchAction");
  searchAction->SetCaption("Search F3");
  searchAction->SetShortCut(VK_F3);
  searchAction->SetActionList(ActionList1);
  searchAction->OnExecute = [this](TObject* Sender) { searchActionExecute(Sender); };
  exitAction = new TAction(this);
  exitAction->SetName("exitAction");
  exitAction->SetCaption("Cancel F12");
  exitAction->SetShortCut(VK_F12);
  exitAction->SetActionList(ActionList1);
  exitAction->OnExecute = [this](TObject* Sender) { exitActionExecute(Sender); };

  searchButton = new TButton(this);
  searchButton->SetName("searchButton");
  searchButton->SetParent(this);
  searchButton->SetBounds(480, 300, 105, 33);
  searchButton->SetAction(searchAction);
  cancelButton = new TButton(this);
  cancelButton->SetName("cancelButton");
  cancelButton->SetParent(this);
  cancelButton->SetBounds(596, 300, 105, 33);
  cancelButton->SetAction(exitAction);
  // Escape presses Cancel, which runs exitAction and ends the dialog with Cancel.
  cancelButton->SetCancel(true);
}

void TICQSearchForm::FillLists() {
  for (const char* item : kAgeItems) AgeCB->Items()->Add(item);
  AgeCB->SetItemIndex(0);
  AddTableNames(CountryCB, icq::Countries);
  CountryCB->SetItemIndex(0);
  for (const char* item : kGenderItems) GenderCB->Items()->Add(item);
  GenderCB->SetItemIndex(0);
  AddTableNames(LanguageCB, icq::Languages);
  // The language list starts with nothing chosen, unlike the others, which start on their blank
  // item.
  LanguageCB->SetItemIndex(-1);
  AddTableNames(OccupationCB, icq::Occupations);
  OccupationCB->SetItemIndex(0);
  AddTableNames(PastAffilCB, icq::Pasts);
  PastAffilCB->SetItemIndex(0);
  AddTableNames(OrganizationCB, icq::Organizations);
  OrganizationCB->SetItemIndex(0);
}

void TICQSearchForm::LoadCriteria() {
  dbCursor<SearchRecord> cursor;
  // Only the first stored record is read; the dialog keeps its criteria in one.
  if (cursor.select() > 0) {
    const SearchRecord& r = *cursor.get();
    FirstNameEdit->SetText(StoredText(r.FirstNameEdit));
    EmailEdit->SetText(StoredText(r.EmailEdit));
    CityEdit->SetText(StoredText(r.CityEdit));
    LastNameEdit->SetText(StoredText(r.LastNameEdit));
    // Stored indexes go back unchecked, so a stored -1 leaves that list with no choice.
    AgeCB->SetItemIndex(r.AgeCB);
    CountryCB->SetItemIndex(r.CountryCB);
    NickNameEdit->SetText(StoredText(r.NickNameEdit));
    GenderCB->SetItemIndex(r.GenderCB);
    LanguageCB->SetItemIndex(r.LanguageCB);
    CompanyEdit->SetText(StoredText(r.CompanyEdit));
    DepartmentEdit->SetText(StoredText(r.DepartmentEdit));
    PositionEdit->SetText(StoredText(r.PositionEdit));
    OccupationCB->SetItemIndex(r.OccupationCB);
    PastAffilKeyWordsEdit->SetText(StoredText(r.PastAffilKeyWordsEdit));
    PastAffilCB->SetItemIndex(r.PastAffilCB);
    OrganizationKeyWordsEdit->SetText(StoredText(r.OrganizationKeyWordsEdit));
    OrganizationCB->SetItemIndex(r.OrganizationCB);
    KeyWordEdit->SetText(StoredText(r.KeyWordEdit));
    OnlineCB->SetChecked(r.OnlineCB);
    totalRecord->SetText(IntToStr(r.totalRecord));
    delay->SetText(IntToStr(r.delay));
  } else {
    // With no stored record, the country list starts on the first table entry, and the controls as
    // they now stand become the first stored record.
    CountryCB->SetItemIndex(1);
    SearchRecord r{};
    ControlTexts keep;
    ReadControls(*this, r, keep);
    // The defaults stay when the edits do not convert, because both helpers write their output
    // only on success.
    int32_t count = 20, wait = 3000;
    TotalRecordNumber(count);
    DelayNumber(wait);
    r.totalRecord = int16_t(count);
    r.delay = wait;
    // insert runs while keep is still alive, since the record's texts point into it.
    insert(r);
  }
  // Commits in both branches, after the read or after the insert.
  db.commit();
}

void TICQSearchForm::SaveCriteria() {
  // Opened for update so that the record read can be written back in place.
  dbCursor<SearchRecord> cursor(dbCursorForUpdate);
  if (cursor.select() > 0) {
    SearchRecord& r = *cursor.get();
    ControlTexts keep;
    ReadControls(*this, r, keep);
    int32_t value = 0;
    // Each number is checked on its own: a bad count keeps the stored count but still saves a good
    // delay.
    if (TotalRecordNumber(value)) r.totalRecord = int16_t(value);
    if (DelayNumber(value)) r.delay = value;
    // update runs before keep goes out of scope, while the texts it points at still exist.
    cursor.update();
  }
  db.commit();
}

bool TICQSearchForm::TotalRecordNumber(int32_t& Value) const {
  int32_t n = 0;
  try {
    // The conversion failure is caught here, so a bad text gives false instead of an exception
    // reaching the dialog.
    n = StrToInt(totalRecord->Text());
  } catch (const EConvertError&) {
    return false;
  }
  // The count is stored in 16 bits: a larger one would come back as another number.
  if (n < std::numeric_limits<int16_t>::min() || n > std::numeric_limits<int16_t>::max()) return false;
  Value = n;
  return true;
}

bool TICQSearchForm::DelayNumber(int32_t& Value) const {
  try {
    // Unlike the count, the delay is taken with no range check.
    Value = StrToInt(delay->Text());
  } catch (const EConvertError&) {
    return false;
  }
  return true;
}

AnsiString TICQSearchForm::ChosenText(TComboBox* List) {
  int index = List->ItemIndex();
  // Example: ItemIndex -1 after typed text gives "", as does an index past the last item.
  if (index < 0 || index >= List->Items()->Count()) return "";
  return List->Items()->Strings(index);
}

void TICQSearchForm::searchActionExecute(TObject*) {
  int32_t wait = 0, count = 0;
  // Numbers that do not convert keep the dialog open for the operator to correct.
  if (!DelayNumber(wait) || !TotalRecordNumber(count)) return;
  SetModalResult(mrOk);
}

void TICQSearchForm::exitActionExecute(TObject*) {
  SetModalResult(mrCancel);
}

void TICQSearchForm::FormClose(TObject*, TCloseAction&) {
  // Saves on every close, so criteria typed before Cancel are kept too; a number that does not
  // convert keeps its stored value.
  SaveCriteria();
}
