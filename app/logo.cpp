/*
 * Draws the branding strip on the main panel from a fixed table of seven rows. Each row gives the
 * header band colour, an optional logo bitmap and its place, up to three company lines, and where
 * and how large the program name and version appear. ShowLogo picks a row and writes each of its
 * texts through ShowInfoText. InitVars sets szSoftname and szSoftversion before it calls
 * ShowLogo(2), and those two strings are the row's last two texts.
 */
#include "app/logo.h"

#include <iterator>

#include "KVORMX12TRGVV11x.h"
#include "platform/toolkit.h"
#include "state/globals.h"
#include "window/window_state.h"

namespace mx12 {

namespace {

constexpr int WHITE = 0xFFFFFF;
constexpr int GREY = 0x808080;
constexpr int BLUE = 0x0080FF;

struct TextPlace {
    int left, top, size;
};

// One row of kBrands. A row whose drawn field is false is skipped whole, so none of its other
// fields is ever read.
struct BrandRow {
    bool drawn;         // false: the row changes nothing
    int band;           // header band colour
    const char* bitmap; // nullptr hides the logo picture
    int logoLeft, logoTop;
    const char* company; // nullptr: no company lines
    const char* phone;
    const char* web;
    TextPlace name, version;
    int bg, fg; // colours of every text of the row
};

// Name and version places shared by the rows without company lines. Rows with company lines put
// the name at left 220 instead.
constexpr TextPlace kPlainName{20, 20, 16};
constexpr TextPlace kPlainVersion{220, 24, 11};

// clang-format off
constexpr BrandRow kBrands[] = {
    // drawn  band   logo bitmap     left top  company lines                                                       program name  version        text bg / fg
    {true,  WHITE, nullptr,         0,   0,  nullptr, nullptr, nullptr,                                            kPlainName,   kPlainVersion, WHITE, GREY},
    {true,  BLUE,  nullptr,         0,   0,  nullptr, nullptr, nullptr,                                            kPlainName,   kPlainVersion, BLUE,  WHITE},
    {true,  BLUE,  "nf.bmp",        175, 6,  "Nordfeld Optronik GmbH",  "Tel. 04141 7730-0", "www.nordfeld.de", {220, 32, 16}, {460, 36, 11}, BLUE,  WHITE},
    {true,  WHITE, "kelvara.bmp",   470, 8,  nullptr, nullptr, nullptr,                                            kPlainName,   kPlainVersion, WHITE, GREY},
    {true,  BLUE,  "marquand.bmp",  470, 7,  "MARQUAND Optik-GmbH",     "Tel. 07031 8629-0", "www.marquand.de", {220, 32, 16}, {420, 36, 11}, BLUE,  WHITE},
    {false, 0,     nullptr,         0,   0,  nullptr, nullptr, nullptr,                                            {},           {},            0,     0},
    {true,  WHITE, "velstad.bmp",   470, 7,  "VELSTAD Geraetebau-GmbH", "Tel. 05121 4066-0", "www.velstad.de",  {220, 32, 16}, {420, 36, 11}, WHITE, GREY},
};
// clang-format on

// The three company lines stand one above the other at left 15.
constexpr int COMPANY_LEFT = 15;
// Tops of the company, phone and web lines in turn, 15 apart. This array must hold as many entries
// as the loop in ShowLogo runs.
constexpr int COMPANY_TOPS[] = {7, 22, 37};
constexpr int COMPANY_SIZE = 11;

} // namespace

void ShowLogo(int brand) {
    // The upper bound comes from the table's size, so a row added to kBrands widens the range that
    // is accepted.
    if (brand < 0 || brand >= static_cast<int>(std::size(kBrands)) || !kBrands[brand].drawn) {
        return;
    }
    const BrandRow& row = kBrands[brand];
    SetCtrlAttribute(panelHandle, PANEL_HEADER, CtrlAttr::Color, row.band);
    // With no bitmap the logo control is hidden. Otherwise it is moved to the row's place and
    // loaded from the named file.
    if (row.bitmap == nullptr) {
        SetCtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Visible, 0);
    } else {
        SetCtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Top, row.logoTop);
        SetCtrlAttribute(panelHandle, PANEL_LOGO, CtrlAttr::Left, row.logoLeft);
        DisplayImageFile(panelHandle, PANEL_LOGO, row.bitmap);
    }
    // phone and web are read only when company is set; every row of the table sets all three
    // together or none.
    if (row.company != nullptr) {
        const char* lines[] = {row.company, row.phone, row.web};
        for (int i = 0; i < 3; ++i) {
            ShowInfoText(row.bg, row.fg, lines[i], COMPANY_LEFT, COMPANY_TOPS[i], COMPANY_SIZE);
        }
    }
    ShowInfoText(row.bg, row.fg, szSoftname, row.name.left, row.name.top, row.name.size);
    ShowInfoText(row.bg, row.fg, szSoftversion, row.version.left, row.version.top,
                 row.version.size);
}

void ShowInfoText(int bgColor, int textColor, const char* text, int left, int top, int pointSize) {
    // Adds a new text control on each call; nothing here removes the ones made by earlier calls.
    const int id = NewCtrl(panelHandle, CtrlKind::TextMessage, "", top, left);
    SetCtrlAttribute(panelHandle, id, CtrlAttr::TextFont, "NIApp");
    SetCtrlAttribute(panelHandle, id, CtrlAttr::TextBold, 1);
    SetCtrlAttribute(panelHandle, id, CtrlAttr::TextBgColor, bgColor);
    SetCtrlAttribute(panelHandle, id, CtrlAttr::TextColor, textColor);
    SetCtrlAttribute(panelHandle, id, CtrlAttr::TextPointSize, pointSize);
    SetCtrlVal(panelHandle, id, text);
}

} // namespace mx12
