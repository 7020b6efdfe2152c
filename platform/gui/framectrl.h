// The system's frame controls and edges drawn on a canvas: push buttons,
// check boxes and radio buttons in the classic look (flat, pushed, checked,
// inactive), and raised or sunken edges.
#pragma once

#include <cstdint>

#include "platform/gui/graphics.h"

constexpr uint32_t DFC_BUTTON = 4;
constexpr uint32_t DFCS_BUTTONCHECK = 0x0;
constexpr uint32_t DFCS_BUTTONRADIO = 0x4;
constexpr uint32_t DFCS_BUTTONPUSH = 0x10;
constexpr uint32_t DFCS_INACTIVE = 0x100;
constexpr uint32_t DFCS_PUSHED = 0x200;
constexpr uint32_t DFCS_CHECKED = 0x400;
constexpr uint32_t DFCS_FLAT = 0x4000;

constexpr uint32_t BDR_RAISEDOUTER = 0x1, BDR_SUNKENOUTER = 0x2, BDR_RAISEDINNER = 0x4, BDR_SUNKENINNER = 0x8;
constexpr uint32_t EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER;
constexpr uint32_t EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER;
constexpr uint32_t BF_LEFT = 0x1, BF_TOP = 0x2, BF_RIGHT = 0x4, BF_BOTTOM = 0x8;
constexpr uint32_t BF_RECT = BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM;
constexpr uint32_t BF_SOFT = 0x1000;
constexpr uint32_t BF_MIDDLE = 0x800;

bool DrawFrameControl(TCanvas* canvas, const TRect& r, uint32_t type, uint32_t state);
bool DrawEdge(TCanvas* canvas, TRect& r, uint32_t edge, uint32_t flags);
