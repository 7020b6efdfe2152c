// The paper bins of CUPS printers: the input slots of a queue's driver
// description, and reading that description from a CUPS server (a scripted
// one on 127.0.0.1, or none at all).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/gui/cupsbins.h"
#include "tests/servers/file_server.h"

namespace {

// Slots in a quoted value that runs over lines, a localized entry, a
// comment and a repeated keyword are no slots of their own.
const char kOfficePpd[] =
    "*PPD-Adobe: \"4.3\"\r\n"
    "*% *InputSlot Commented/Not a slot: \"\"\r\n"
    "*LanguageEncoding: ISOLatin1\r\n"
    "*OpenUI *InputSlot/Media Source: PickOne\r\n"
    "*OrderDependency: 20 AnySetup *InputSlot\r\n"
    "*DefaultInputSlot: Tray2\r\n"
    "*InputSlot Auto/Automatic Selection: \"<</ManualFeed false>>setpagedevice\"\r\n"
    "*InputSlot Tray1/Tray 1: \"<</MediaPosition 1>>\r\n"
    "setpagedevice\"\r\n"
    "*End\r\n"
    "*InputSlot Tray2/Tray <32> (B<E9>cher): \"\r\n"
    "*InputSlot Inside/Inside a value: \"\"\r\n"
    "\"\r\n"
    "*fr.InputSlot Tray1/Bac 1: \"\"\r\n"
    "*InputSlot Manual: \"<</ManualFeed true>>setpagedevice\"\r\n"
    "*InputSlot Upper/Top: \"\"\r\n"
    "*InputSlot AutoSelect/Auto again: \"\"\r\n"
    "*InputSlot Tray1/Again: \"\"\r\n"
    "*CloseUI: *InputSlot\r\n";

struct Expected {
  int code;
  const char* keyword;
  const char* name;
};

void ExpectSlots(const gui::TInputSlots& got, const std::vector<Expected>& want, int defaultCode) {
  ASSERT_EQ(got.Slots.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got.Slots[i].Code, want[i].code) << i;
    EXPECT_EQ(got.Slots[i].Keyword, want[i].keyword) << i;
    EXPECT_EQ(got.Slots[i].Name, want[i].name) << i;
  }
  EXPECT_EQ(got.Default, defaultCode);
}

const std::vector<Expected> kOfficeSlots = {
    {DMBIN_AUTO, "Auto", "Automatic Selection"},
    {DMBIN_USER + 1, "Tray1", "Tray 1"},
    {DMBIN_USER + 2, "Tray2",
     "Tray 2 (B\xE9"
     "cher)"},
    {DMBIN_MANUAL, "Manual", "Manual"},
    {DMBIN_UPPER, "Upper", "Top"},
    {DMBIN_USER + 5, "AutoSelect", "Auto again"},
};

TEST(CupsBins, APpdListsItsInputSlotsWithTheSystemsCodes) {
  ExpectSlots(gui::ParsePpdInputSlots(kOfficePpd), kOfficeSlots, DMBIN_USER + 2);
  // Texts of a UTF-8 description come over into the ANSI code page; a
  // default that names no slot is none.
  ExpectSlots(gui::ParsePpdInputSlots("*LanguageEncoding: UTF-8\n"
                                      "*DefaultInputSlot: Gone\n"
                                      "*InputSlot Small/Bandeja peque\xC3\xB1"
                                      "a: \"\"\n"
                                      "*InputSlot lower-tray/Lower: \"\"\n"),
              {{DMBIN_USER, "Small",
                "Bandeja peque\xF1"
                "a"},
               {DMBIN_USER + 1, "lower-tray", "Lower"}},
              0);
  EXPECT_TRUE(gui::ParsePpdInputSlots("*PPD-Adobe: \"4.3\"\n*DefaultPageSize: A4\n").Slots.empty());
  EXPECT_TRUE(gui::ParsePpdInputSlots("").Slots.empty());
}

TEST(CupsBins, AreReadFromTheServersDescriptionOfTheQueue) {
  oscartest::FileServer server(std::map<std::string, std::string>{{"/printers/Office.ppd", kOfficePpd}});
  ExpectSlots(gui::ReadCupsInputSlots("Office", server.Address()), kOfficeSlots, DMBIN_USER + 2);
  // A queue without a description, and a name that is no queue's.
  EXPECT_TRUE(gui::ReadCupsInputSlots("Raw", server.Address()).Slots.empty());
  EXPECT_TRUE(gui::ReadCupsInputSlots("../Office", server.Address()).Slots.empty());
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"/printers/Office.ppd", "/printers/Raw.ppd"}));
}

TEST(CupsBins, NoServerMeansNoSlots) {
  uint16_t closed;
  {
    oscartest::FileServer gone(std::map<std::string, std::string>{});
    closed = gone.Port();
  }
  EXPECT_TRUE(gui::ReadCupsInputSlots("Office", "127.0.0.1:" + std::to_string(closed)).Slots.empty());
  EXPECT_TRUE(gui::ReadCupsInputSlots("Office", "/nonexistent/cups.sock").Slots.empty());
}

}  // namespace
