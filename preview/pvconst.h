// Constants of the page layout library: the document file version, the page
// object type ids, the numbered notification messages between the preview
// and its companion controls, and the texts of its error box.
#pragma once

#include <cstdint>

#include "platform/core/extended.h"

// The version every document file is written with, and the generations read.
constexpr Extended PvFileVersion = 2.22L;
constexpr Extended PvFirstKeyedVersion = 2.1L;
constexpr Extended PvLastFirstFormVersion = 2.13L;
constexpr Extended PvLastRawGraphicVersion = 2.12L;
constexpr Extended PvRawPageNumberVersion = 2.09L;

// Page object type ids.
constexpr int32_t PvTextObjectId = 1;
constexpr int32_t PvLineObjectId = 2;
constexpr int32_t PvEllipseId = 3;
constexpr int32_t PvRectangleId = 4;
constexpr int32_t PvRoundRectId = 5;
constexpr int32_t PvTextBoxId = 6;
constexpr int32_t PvPolygonId = 7;
constexpr int32_t PvPolyLineId = 8;
constexpr int32_t PvGraphicId = 9;
constexpr int32_t PvArcId = 10;
constexpr int32_t PvChordId = 11;
constexpr int32_t PvPieId = 12;
constexpr int32_t PvPolyBezierId = 13;
constexpr int32_t PvBeginPathId = 16;
constexpr int32_t PvEndPathId = 17;
constexpr int32_t PvCloseFigureId = 18;
constexpr int32_t PvPolyLineToId = 19;
constexpr int32_t PvPolyBezierToId = 20;
constexpr int32_t PvFillRectId = 21;

// Notification messages (WParam and LParam 0 unless stated).
constexpr uint32_t PV_GRIDPRINT = 7025;  // WParam 0: grid output starts, 1: ends
constexpr uint32_t PV_PAGECHANGED = 7026;
constexpr uint32_t PV_NUMPAGESCHANGED = 7027;
constexpr uint32_t PV_PAGESPERSHEETCHANGED = 7028;
constexpr uint32_t PV_ORIENTATIONCHANGED = 7029;
constexpr uint32_t PV_PAGESIZECHANGED = 7030;
constexpr uint32_t PV_PRINTERCHANGED = 7031;
constexpr uint32_t PV_PREVIEWUPDATED = 7032;
constexpr uint32_t PV_BINCHANGED = 7033;
constexpr uint32_t PV_MARGINSCHANGED = 7034;

// Texts of the error box.
constexpr const char* PvErrNoPreview = "Preview property not assigned.";
constexpr const char* PvErrNoPrinter = "No printer selected";
constexpr const char* PvErrPrinting = "Unable to initialise printer... Printing in progress.";
constexpr const char* PvErrPageRange = "Page is out of range.";
constexpr const char* PvErrThumbSize = "Thumbnail size must be in the range 1-20.";
constexpr const char* PvErrOpenFile = "Unable to open file";
constexpr const char* PvErrFileVersion = "Unable to read file version.";

// Keys of the i-th polygon point's coordinates (no reader or writer uses them).
Extended PolyPointX(int32_t i);
Extended PolyPointY(int32_t i);
