/*
 * Builds the user details dialog in code: a page control with four tabs holding group boxes of
 * caption and data label rows, two-column report lists, a memo and a Close button. The constructor
 * gathers the thirty data labels into fields_. clearFor empties all of them, plus the lists and
 * memo, before each showing, and records the UIN that shows() compares replies against.
 * fillNameValueList loads "name=value" entries into the lists, and genderText turns a gender code
 * into text.
 */
#include "app/icquserinfoform.h"

#include <algorithm>

#include "icq/voruduzitext.h"

namespace {

// Vertical step between rows. Rows start 22 px below the box top, so row 4 sits at 22 + 4 * 21 =
// 106. A box of n rows is 22 + n * 21 + 6 high, so 5 rows give 133.
constexpr int kRowHeight = 21;

TGroupBox* MakeBox(TForm* form, TWinControl* parent, const char* name, const char* caption, int left, int top,
                   int width, int height) {
  auto* box = new TGroupBox(form);
  box->SetName(name);
  box->SetParent(parent);
  box->SetCaption(caption);
  box->SetBounds(left, top, width, height);
  return box;
}

// One row of a box: the fixed caption and the label that receives the data,
// empty until a reply sets it.
TLabel* MakeRow(TForm* form, TWinControl* box, const char* caption, const char* name, int row,
                int captionWidth = 90) {
  auto* fixed = new TLabel(form);
  fixed->SetParent(box);
  fixed->SetCaption(caption);
  fixed->SetBounds(10, 22 + row * kRowHeight, captionWidth, 17);
  auto* data = new TLabel(form);
  data->SetName(name);
  data->SetParent(box);
  data->SetAutoSize(false);
  data->SetCaption("");
  // Reads the box's width, so the box must already have its bounds. The data label spans what is
  // left after a 10 px left margin, a 2 px gap and a 10 px right margin. In the 456 px main box
  // with captionWidth 90, it starts at x = 102 and is 344 wide. AutoSize is off, so long text is
  // cut at the box edge.
  data->SetBounds(12 + captionWidth, 22 + row * kRowHeight, box->Width() - captionWidth - 22, 17);
  return data;
}

TTabSheet* MakeSheet(TForm* form, TPageControl* pages, const char* name, const char* caption) {
  auto* sheet = new TTabSheet(form);
  sheet->SetName(name);
  sheet->SetPageControl(pages);
  sheet->SetCaption(caption);
  return sheet;
}

TListView* MakeList(TForm* form, TWinControl* parent, const char* name, int firstWidth, int secondWidth) {
  auto* view = new TListView(form);
  view->SetName(name);
  view->SetParent(parent);
  view->SetAlign(alClient);
  view->SetViewStyle(vsReport);
  view->SetShowColumnHeaders(false);
  view->SetRowSelect(true);
  view->SetReadOnly(true);
  view->Columns()->Add()->SetWidth(firstWidth);
  view->Columns()->Add()->SetWidth(secondWidth);
  return view;
}

}  // namespace

TICQUserInfoForm::TICQUserInfoForm(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("ICQUserInfoForm");
  SetBounds(0, 0, 480, 470);
  SetPosition(poMainFormCenter);
  SetBorderStyle(bsDialog);

  PageControl1 = new TPageControl(this);
  PageControl1->SetName("PageControl1");
  PageControl1->SetParent(this);
  PageControl1->SetBounds(4, 4, 472, 410);

  GeneralSheet = MakeSheet(this, PageControl1, "GeneralSheet", "General");
  TGroupBox* mainBox = MakeBox(this, GeneralSheet, "MainBox", "Main", 4, 4, 456, 22 + 5 * kRowHeight + 6);
  UINLabel = MakeRow(this, mainBox, "UIN:", "UINLabel", 0);
  FirstNameLabel = MakeRow(this, mainBox, "First name:", "FirstNameLabel", 1);
  LastNameLabel = MakeRow(this, mainBox, "Last name:", "LastNameLabel", 2);
  EmailLabel = MakeRow(this, mainBox, "Email:", "EmailLabel", 3);
  NickNameLabel = MakeRow(this, mainBox, "NickName:", "NickNameLabel", 4);
  // The lower boxes sit 2 px below the main box: 4 + 133 + 2 = 139.
  int top = mainBox->Top() + mainBox->Height() + 2;
  TGroupBox* livingBox =
      MakeBox(this, GeneralSheet, "LivingBox", "Living", 4, top, 200, 22 + 5 * kRowHeight + 6);
  // The Living box is only 200 wide, so its captions get 60 px, leaving 200 - 60 - 22 = 118 px for
  // each value.
  StreetLabel = MakeRow(this, livingBox, "Street:", "StreetLabel", 0, 60);
  CityLabel = MakeRow(this, livingBox, "City:", "CityLabel", 1, 60);
  CountryLabel = MakeRow(this, livingBox, "Contry:", "CountryLabel", 2, 60);
  ZipLabel = MakeRow(this, livingBox, "Zip:", "ZipLabel", 3, 60);
  TimeZoneLabel = MakeRow(this, livingBox, "Timezone:", "TimeZoneLabel", 4, 60);
  // Left 208 = 4 + 200 + 4 places this box beside Living, and width 252 ends it at 460 like the
  // main box. Its 8 rows make it 22 + 168 + 6 = 196 high.
  TGroupBox* otherBox =
      MakeBox(this, GeneralSheet, "OtherBox", "Other", 208, top, 252, 22 + 8 * kRowHeight + 6);
  AgeLabel = MakeRow(this, otherBox, "Age:", "AgeLabel", 0);
  GenderLabel = MakeRow(this, otherBox, "Gender:", "GenderLabel", 1);
  HomePageLabel = MakeRow(this, otherBox, "Homepage:", "HomePageLabel", 2);
  DayOfBirthLabel = MakeRow(this, otherBox, "Date of birth:", "DayOfBirthLabel", 3);
  Language1Label = MakeRow(this, otherBox, "Language1:", "Language1Label", 4);
  Language2Label = MakeRow(this, otherBox, "Language2:", "Language2Label", 5);
  Language3Label = MakeRow(this, otherBox, "Language3:", "Language3Label", 6);
  CellularLabel = MakeRow(this, otherBox, "Cellular:", "CellularLabel", 7);

  WorkSheet = MakeSheet(this, PageControl1, "WorkSheet", "Work");
  TGroupBox* workBox = MakeBox(this, WorkSheet, "WorkBox", "Work Info", 4, 4, 456, 22 + 12 * kRowHeight + 6);
  WCityLabel = MakeRow(this, workBox, "City:", "WCityLabel", 0);
  WStateLabel = MakeRow(this, workBox, "State:", "WStateLabel", 1);
  WPhoneLabel = MakeRow(this, workBox, "Phone:", "WPhoneLabel", 2);
  WFaxLabel = MakeRow(this, workBox, "Fax:", "WFaxLabel", 3);
  WAddressLabel = MakeRow(this, workBox, "Address:", "WAddressLabel", 4);
  WZipLabel = MakeRow(this, workBox, "Zip:", "WZipLabel", 5);
  WCountryLabel = MakeRow(this, workBox, "Country:", "WCountryLabel", 6);
  WCompanyLabel = MakeRow(this, workBox, "Company:", "WCompanyLabel", 7);
  WDepartmentLabel = MakeRow(this, workBox, "Department:", "WDepartmentLabel", 8);
  WPositionLabel = MakeRow(this, workBox, "Position:", "WPositionLabel", 9);
  WOccupationLabel = MakeRow(this, workBox, "Occupation:", "WOccupationLabel", 10);
  WHomePageLabel = MakeRow(this, workBox, "Homepage:", "WHomePageLabel", 11);

  PastSheet = MakeSheet(this, PageControl1, "PastSheet", "Past");
  // The two 180 px boxes stack, with the second at 4 + 180 + 4 = 188. Each list fills its box; the
  // name column may later widen in fillNameValueList.
  TGroupBox* pastsBox = MakeBox(this, PastSheet, "PastsBox", "Pasts", 4, 4, 456, 180);
  PastsListView = MakeList(this, pastsBox, "PastsListView", 120, 200);
  TGroupBox* affBox = MakeBox(this, PastSheet, "AffiliationsBox", "Affiliations", 4, 188, 456, 180);
  AffiliationsListView = MakeList(this, affBox, "AffiliationsListView", 120, 200);

  AboutSheet = MakeSheet(this, PageControl1, "AboutSheet", "About");
  TGroupBox* aboutBox = MakeBox(this, AboutSheet, "AboutBox", "About", 4, 4, 456, 180);
  AboutMemo = new TMemo(this);
  AboutMemo->SetName("AboutMemo");
  AboutMemo->SetParent(aboutBox);
  AboutMemo->SetAlign(alClient);
  AboutMemo->SetReadOnly(true);
  AboutMemo->SetScrollBars(ssVertical);
  AboutMemo->SetText("");
  TGroupBox* interestsBox = MakeBox(this, AboutSheet, "InterestsBox", "Interests", 4, 188, 456, 180);
  InterestsView = MakeList(this, interestsBox, "InterestsView", 90, 200);

  exitButton = new TButton(this);
  exitButton->SetName("exitButton");
  exitButton->SetParent(this);
  exitButton->SetCaption("&Close");
  exitButton->SetBounds(380, 422, 92, 30);
  exitButton->OnClick = [this](TObject* Sender) { exitButtonClick(Sender); };
  // Cancel makes Escape press this button too, so Escape also closes the dialog.
  exitButton->SetCancel(true);

  // The dialog first opens on the General page; clearFor repeats this for each showing.
  PageControl1->SetActivePageIndex(0);

  // This is the list clearFor empties. A data label left out of it would keep the previous user's
  // value.
  fields_ = {UINLabel,       FirstNameLabel,   LastNameLabel,  EmailLabel,       NickNameLabel,
             StreetLabel,    CityLabel,        CountryLabel,   ZipLabel,         TimeZoneLabel,
             AgeLabel,       GenderLabel,      HomePageLabel,  DayOfBirthLabel,  Language1Label,
             Language2Label, Language3Label,   CellularLabel,  WCityLabel,       WStateLabel,
             WPhoneLabel,    WFaxLabel,        WAddressLabel,  WZipLabel,        WCountryLabel,
             WCompanyLabel,  WDepartmentLabel, WPositionLabel, WOccupationLabel, WHomePageLabel};
}

void TICQUserInfoForm::clearFor(const AnsiString& UIN) {
  // UINLabel is in fields_, so it is emptied here and then set to the new UIN.
  for (TLabel* field : fields_) field->SetCaption("");
  UINLabel->SetCaption(UIN);
  PastsListView->Items()->Clear();
  AffiliationsListView->Items()->Clear();
  InterestsView->Items()->Clear();
  AboutMemo->SetText("");
  PageControl1->SetActivePageIndex(0);
  // Set last; shows() compares incoming reply UINs against this value.
  shownUIN_ = UIN;
}

void TICQUserInfoForm::exitButtonClick(TObject*) {
  Close();
}

namespace app {

void fillNameValueList(TListView* view, const TStrings& entries) {
  // Clearing first means a second reply replaces the rows instead of appending to them.
  view->Items()->Clear();
  // The name column grows to its longest name, so that no name is cut.
  TCanvas measure;
  measure.Font()->Assign(*view->Font());
  int widest = 0;
  for (int i = 0; i < entries.Count(); i++) {
    AnsiString name = icq::ExtractName(entries.Strings(i));
    AnsiString value = icq::ExtractValue(entries.Strings(i));
    // Skipped entries add no row and do not count toward the column width.
    if (name.empty() || value.empty()) continue;
    TListItem* item = view->Items()->Add();
    item->SetCaption(name);
    item->SubItems()->Add(value);
    widest = std::max(widest, measure.TextWidth(name));
  }
  constexpr int kCellPadding = 16;
  TListColumn* names = view->Columns()->Items(0);
  // The column only ever widens, including across calls. With widest 130, 146 > 120 and the column
  // becomes 146. With widest 80, 96 is less than the current width, so it is left as is.
  if (widest + kCellPadding > names->Width()) names->SetWidth(widest + kCellPadding);
}

// Code 2 is Male and 1 is Female; 0 and every other value give "Not specified".
AnsiString genderText(uint8_t gender) {
  if (gender == 2) return "Male";
  if (gender == 1) return "Female";
  return "Not specified";
}

}  // namespace app
