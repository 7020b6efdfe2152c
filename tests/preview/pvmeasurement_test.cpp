// Unit conversions and their rounding, as a table.
#include "preview/pvmeasurement.h"

#include <gtest/gtest.h>

namespace {

TEST(PvMeasurement, ConversionsRoundHalvesToEven) {
  // The expected pixel values assume 96 pixels per inch, so the test stops here on any other
  // screen; a unit is a hundredth of a millimetre, 2540 to the inch.
  ASSERT_EQ(ScreenPPI(), 96);
  struct Case {
    const char* what;
    int32_t got;
    int32_t want;
  };
  // Every lambda writes this one value and returns its AsUnits at once, so each case gets its own
  // number even though they share it.
  TPvValue v;
  auto mm = [&](Extended m) {
    v.SetAsMm(m);
    return v.AsUnits;
  };
  auto cm = [&](Extended c) {
    v.SetAsCm(c);
    return v.AsUnits;
  };
  auto in = [&](Extended i) {
    v.SetAsInches(i);
    return v.AsUnits;
  };
  auto px = [&](int32_t p) {
    v.SetAsPixels(p);
    return v.AsUnits;
  };
  auto asPx = [&](int32_t u) {
    v.AsUnits = u;
    return v.AsPixels();
  };
  // Halves go to the even neighbour: 0.125 mm is 12.5 units and gives 12, while 0.375 mm is 37.5
  // and gives 38. One pixel is 2540 / 96 = 26.458 units, so 3 pixels is 79.375 and gives 79.
  // PvRound pins values past the int32 range to its bounds. The pen widths agree with width × dpi
  // / 96 rounded this way: 144 / 96 = 1.5 gives 2, and 48 / 96 = 0.5 gives 0.
  const Case cases[] = {
      {"UnitsToPixels(2540)", UnitsToPixels(2540), 96},
      {"UnitsToPixels(1270)", UnitsToPixels(1270), 48},
      {"UnitsToPixels(0)", UnitsToPixels(0), 0},
      {"UnitsToPixels(-2540)", UnitsToPixels(-2540), -96},
      // 1 pixel is 26.458 units; 13.229 of them is half a pixel.
      {"UnitsToPixels(1 px tie region)", UnitsToPixels(13), 0},
      {"UnitsToPixels(14)", UnitsToPixels(14), 1},
      {"AsPixels of 1270", asPx(1270), 48},
      {"AsMm := 0.125", mm(0.125L), 12},
      {"AsMm := 0.375", mm(0.375L), 38},
      {"AsMm := -0.125", mm(-0.125L), -12},
      {"AsMm := 0.135", mm(0.135L), 14},
      {"AsCm := 0.0125", cm(0.0125L), 12},
      {"AsCm := 21", cm(21), 21000},
      {"AsInches := 1", in(1), 2540},
      {"AsInches := 8.5", in(8.5L), 21590},
      {"AsPixels := 96", px(96), 2540},
      {"AsPixels := 1", px(1), 26},
      {"AsPixels := 3", px(3), 79},
      {"PvRound(2.5)", PvRound(2.5L), 2},
      {"PvRound(3.5)", PvRound(3.5L), 4},
      {"PvRound(-2.5)", PvRound(-2.5L), -2},
      {"PvRound(1e12)", PvRound(1e12L), INT32_MAX},
      {"PvRound(-1e12)", PvRound(-1e12L), INT32_MIN},
      {"CalculatePenWidth(3, 600)", CalculatePenWidth(3, 600), 19},
      {"CalculatePenWidth(1, 300)", CalculatePenWidth(1, 300), 3},
      {"CalculatePenWidth(1, 144)", CalculatePenWidth(1, 144), 2},
      {"CalculatePenWidth(1, 48)", CalculatePenWidth(1, 48), 0},
  };
  // The case label is streamed so a failure names the row that broke.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(PvMeasurement, FillUnitsAndConvertValue) {
  TPvUnits u;
  u.Units = 2540;
  // FillPvUnits derives the millimetre, centimetre, inch and pixel fields from Units alone.
  FillPvUnits(u);
  EXPECT_EQ(u.Millimeters, 25.4L);
  EXPECT_EQ(u.Centimeters, 2.54L);
  EXPECT_NEAR(double(u.Inches), 1.0, 1e-15);
  EXPECT_EQ(u.Pixels, 96);
  EXPECT_EQ(UnitsToMillimeters(1234), 12.34L);
  EXPECT_NEAR(double(UnitsToCentimeters(1234)), 1.234, 1e-15);
  EXPECT_NEAR(double(UnitsToInches(2540)), 1.0, 1e-15);

  struct Case {
    Extended value;
    TPvMeasurement from, to;
    double want;
  };
  const Case cases[] = {
      {10, PvMillimeters, PvUnits, 1000}, {1, PvCentimeters, PvUnits, 1000},
      {1, PvInches, PvUnits, 2540},       {96, PvPixels, PvUnits, 2540},
      {2540, PvUnits, PvPixels, 96},      {1000, PvUnits, PvCentimeters, 1},
      {1, PvInches, PvMillimeters, 25.4}, {48, PvPixels, PvInches, 0.5},
      {7, PvUnits, PvUnits, 7},
  };
  // A unit-to-unit conversion must return the value unchanged; the source value and unit are
  // printed on failure.
  for (const Case& c : cases)
    EXPECT_NEAR(double(ConvertValue(c.value, c.from, c.to)), c.want, 1e-12)
        << double(c.value) << " " << c.from;
}

// Each setter raises OnChange even when the value is unchanged, as the repeated SetAsMm(10) shows.
// Assigning the AsUnits field directly raises nothing.
TEST(PvMeasurement, ValueNotifiesEveryWriteButNotTheField) {
  TPvValue v;
  int changes = 0;
  // The handler also checks that the sender is the value itself.
  v.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &v);
    ++changes;
  };
  v.SetAsMm(10);
  v.SetAsMm(10);
  EXPECT_EQ(changes, 2);
  v.AsUnits = 5;
  EXPECT_EQ(changes, 2);
  v.SetAsPixels(1);
  v.SetAsCm(1);
  v.SetAsInches(1);
  EXPECT_EQ(changes, 5);
}

}  // namespace
