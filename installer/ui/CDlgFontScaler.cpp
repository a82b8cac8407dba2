/*
 * Rebuilds a dialog's layout by reading its template resource again, making two fonts from the
 * template's typeface at the asked DPI and measuring the first to get dialog units in pixels.
 * Apply parses the template, makes the fonts, sizes the dialog, then walks template items and
 * child windows side by side to move each matched control and set its font. Restore walks the same
 * way to hand back the earlier font. The dialog handle doubles as the applied mark. Windows do not
 * own the fonts set on them, so Restore sets the old font before it deletes the two made here.
 */
#include "CDlgFontScaler.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads a dialog template (standard or extended) with every read checked against its end.
class TemplateReader {
public:
    TemplateReader(const uint8_t* begin, size_t size) : begin_(begin), at_(begin), end_(begin + size) {}

    bool Ok() const { return ok_; }
    uint16_t Word() { return static_cast<uint16_t>(Bytes(2)); }
    uint32_t Dword() { return static_cast<uint32_t>(Bytes(4)); }
    uint8_t Byte() { return static_cast<uint8_t>(Bytes(1)); }

    // A menu, class or title field: 0x0000 none, 0xFFFF and an ordinal, else a zero-terminated
    // UTF-16 text. True when the field named something.
    bool SkipNameOrOrdinal() {
        const uint16_t first = Word();
        if (first == 0x0000) {
            return false;
        }
        if (first == 0xFFFF) {
            Word();
            return true;
        }
        // The first word already belonged to the text, so this reads on to the terminator. Word
        // also gives 0 once the data has run out, which ends the loop as well.
        while (ok_ && Word() != 0) {
        }
        return true;
    }
    std::wstring Text() {
        std::wstring text;
        for (uint16_t c = Word(); ok_ && c != 0; c = Word()) {
            text.push_back(static_cast<wchar_t>(c));
        }
        return text;
    }
    void Skip(size_t count) {
        // A skip past the end stops at the end and marks the reader failed. No later read turns
        // ok_ true again, so a caller may read several fields and check Ok once.
        if (static_cast<size_t>(end_ - at_) < count) {
            ok_ = false;
            at_ = end_;
            return;
        }
        at_ += count;
    }
    // The distance counts from the template's start, not from the memory address: at offset 6 it
    // skips (4 - 2) % 4 = 2 bytes, and at offset 8 the outer % 4 turns 4 into 0.
    void AlignDword() { Skip((4 - static_cast<size_t>(at_ - begin_) % 4) % 4); }

private:
    // Builds the value byte by byte, lowest first, so the bytes 34 12 become 0x1234 and at_ need
    // not be aligned. A read that does not fit gives 0 and consumes nothing.
    uint64_t Bytes(size_t count) {
        if (!ok_ || static_cast<size_t>(end_ - at_) < count) {
            ok_ = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < count; ++i) {
            value |= static_cast<uint64_t>(at_[i]) << (8 * i);
        }
        at_ += count;
        return value;
    }

    const uint8_t* begin_;
    const uint8_t* at_;
    const uint8_t* end_;
    bool ok_ = true;
};

struct TemplateItem {
    int x, y, cx, cy;
    uint32_t id;
};

// The defaults for points, weight, italic and face hold where the style lacks DS_SETFONT. Sizes
// here and in the items are dialog units, not pixels.
struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int cx = 0, cy = 0;
    bool menu = false;
    int points = 8;
    int weight = FW_NORMAL;
    bool italic = false;
    std::wstring face = L"Tahoma";
    std::vector<TemplateItem> items;
};

bool ReadTemplate(HINSTANCE module, UINT id, DialogTemplate& out) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (!bytes) {
        return false;
    }
    TemplateReader reader(bytes, SizeofResource(module, found));
    // The second word tells the two layouts apart: 0xFFFF there marks an extended template. A new
    // reader then starts again from the first byte for either layout.
    reader.Word();
    const bool extended = reader.Word() == 0xFFFF;
    reader = TemplateReader(bytes, SizeofResource(module, found));
    if (extended) {
        reader.Dword();  // version and signature
        reader.Dword();  // help id
        out.exStyle = reader.Dword();
        out.style = reader.Dword();
    } else {
        out.style = reader.Dword();
        out.exStyle = reader.Dword();
    }
    const uint16_t count = reader.Word();
    reader.Word();
    reader.Word();
    // Coordinates are signed 16-bit values: the word 0xFFFE must become -2, not 65534.
    out.cx = static_cast<int16_t>(reader.Word());
    out.cy = static_cast<int16_t>(reader.Word());
    out.menu = reader.SkipNameOrOrdinal();
    reader.SkipNameOrOrdinal();  // class
    reader.SkipNameOrOrdinal();  // title
    if (out.style & DS_SETFONT) {
        unsigned points = reader.Word();
        // A word above 0x7FFF is a negative size, of which the magnitude is taken: 0xFFF4 gives
        // 0x10000 - 0xFFF4 = 12.
        if (points > 0x7FFF) {
            points = static_cast<uint16_t>(0x10000u - points);
        }
        out.points = static_cast<int>(points);
        // A standard template carries no weight or italic flag; weight 0 leaves the choice to the
        // font mapper.
        out.weight = 0;
        out.italic = false;
        if (extended) {
            out.weight = reader.Word();
            out.italic = reader.Byte() != 0;
            reader.Byte();  // character set: the face follows it
        }
        out.face = reader.Text();
    }
    // A header that breaks off fails the whole read. A broken item below only ends the list: the
    // items before it are kept and the result is still true.
    if (!reader.Ok()) {
        return false;
    }
    for (uint16_t i = 0; i < count && reader.Ok(); ++i) {
        // Items begin on a DWORD boundary, while the names and creation data before them can end
        // between two.
        reader.AlignDword();
        TemplateItem item{};
        if (extended) {
            reader.Dword();  // help id
            reader.Dword();  // extended style
            reader.Dword();  // style
        } else {
            reader.Dword();
            reader.Dword();
        }
        item.x = static_cast<int16_t>(reader.Word());
        item.y = static_cast<int16_t>(reader.Word());
        item.cx = static_cast<int16_t>(reader.Word());
        item.cy = static_cast<int16_t>(reader.Word());
        item.id = extended ? reader.Dword() : reader.Word();
        reader.SkipNameOrOrdinal();  // class
        reader.SkipNameOrOrdinal();  // title
        size_t extra = reader.Word();
        // With a count of 6, a standard item has 4 bytes left after the count word, an extended
        // item all 6.
        if (!extended && extra >= 2) {
            extra -= 2;  // a standard template counts the count word too
        }
        reader.Skip(extra);
        if (!reader.Ok()) {
            break;
        }
        out.items.push_back(item);
    }
    return true;
}

HFONT MakeFont(const DialogTemplate& dialog, double dpi, double rounding) {
    // A negative height asks for the character height without internal leading. For 9 points at 96
    // DPI the product is 12: a rounding of 0.5 gives -12 and one of 1.5 gives -13, which is how
    // the edit font gets its extra pixel.
    const int height = -static_cast<int>(dialog.points * dpi * (1.0 / 72.0) + rounding);
    return CreateFontW(height, 0, 0, 0, dialog.weight, dialog.italic, FALSE, FALSE, GB2312_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       dialog.face.c_str());
}

// Matches the template's items to the dialog's child windows in template order: each item takes
// the first window, after the one matched last, with its control id. The walk ends at the first
// item without a window.
template <class Visit>
void WalkItems(HWND dialog, const std::vector<TemplateItem>& items, Visit visit) {
    HWND from = GetWindow(dialog, GW_CHILD);
    for (const TemplateItem& item : items) {
        HWND match = from;
        while (match && static_cast<uint32_t>(GetDlgCtrlID(match)) != item.id) {
            match = GetWindow(match, GW_HWNDNEXT);
        }
        if (!match) {
            return;
        }
        visit(item, match);
        // Going on behind the last match keeps controls with a shared id apart: the second item
        // with that id gets the second such window.
        from = GetWindow(match, GW_HWNDNEXT);
    }
}

bool TakesEditFont(HWND control) {
    char name[260] = {};
    const int length = GetClassNameA(control, name, sizeof name);
    if (length <= 0) {
        return false;
    }
    for (const char* edit : {"Edit", "ListBox", "ComboBox"}) {
        // The comparison is case-sensitive and bounded by the class name's length, so
        // "ComboBoxEx32" with 12 characters does not match the 8 of "ComboBox".
        if (static_cast<size_t>(length) <= std::strlen(edit) && std::strncmp(name, edit, length) == 0) {
            return true;
        }
    }
    return false;
}

// The factor is 0.25 across and 0.125 down: a dialog unit is a quarter of the base width and an
// eighth of the base height. 7 units at base width 6 make 10.5 + 0.5 = 11 pixels.
int Scale(int units, int baseUnit, double factor) {
    return static_cast<int>(units * baseUnit * factor + 0.5);
}

}  // namespace

void CDlgFontScaler::Apply(HINSTANCE module, HWND dialog, UINT templateId, double dpi) {
    if (Applied()) {
        Restore();
    }
    if (!module || !dialog) {
        return;
    }
    DialogTemplate layout;
    if (!ReadTemplate(module, templateId, layout)) {
        return;
    }
    // Both fonts are made before any member changes, so a failure here leaves the object in its
    // unapplied state.
    UniqueFont dialogFont(MakeFont(layout, dpi, 0.5));
    UniqueFont editFont(MakeFont(layout, dpi, 1.5));
    if (!dialogFont || !editFont) {
        return;
    }
    templateId_ = templateId;
    module_ = module;
    dialog_ = dialog;
    dialogFont_ = std::move(dialogFont);
    editFont_ = std::move(editFont);
    // Asked for before WM_SETFONT replaces it. Null means the system font, and sending null back
    // in Restore selects that again.
    previousFont_ = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(dialogFont_.Get()), TRUE);

    // Dialog base units of the new font.
    int unitX = 0;
    int unitY = 0;
    {
        WindowDc dc(dialog);
        SelectedObject font(dc.Get(), dialogFont_.Get());
        static const wchar_t letters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        SIZE extent{};
        TEXTMETRICW metrics{};
        GetTextExtentPoint32W(dc.Get(), letters, 52, &extent);
        GetTextMetricsW(dc.Get(), &metrics);
        // Average letter width, rounded: an extent of 312 gives 312 / 26 = 12, then (12 + 1) / 2 =
        // 6.
        unitX = (extent.cx / 26 + 1) / 2;
        unitY = metrics.tmHeight;
    }

    RECT client{};
    GetClientRect(dialog, &client);
    // The wanted client area starts at the present client corner, is taken to screen coordinates
    // and then widened by the frame that the template's styles ask for. 200 units at base width 6
    // make it 300 pixels wide.
    POINT corners[2] = {{client.left, client.top},
                        {client.left + Scale(layout.cx, unitX, 0.25), client.top + Scale(layout.cy, unitY, 0.125)}};
    ClientToScreen(dialog, &corners[0]);
    ClientToScreen(dialog, &corners[1]);
    RECT frame{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    AdjustWindowRectEx(&frame, layout.style, layout.menu, layout.exStyle);
    // A child window is moved in its parent's client coordinates.
    if ((GetWindowLongPtrW(dialog, GWL_STYLE) & WS_CHILD) && GetParent(dialog)) {
        MapWindowPoints(nullptr, GetParent(dialog), reinterpret_cast<POINT*>(&frame), 2);
    }
    MoveWindow(dialog, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, TRUE);

    WalkItems(dialog, layout.items, [&](const TemplateItem& item, HWND control) {
        MoveWindow(control, Scale(item.x, unitX, 0.25), Scale(item.y, unitY, 0.125), Scale(item.cx, unitX, 0.25),
                   Scale(item.cy, unitY, 0.125), TRUE);
        HFONT font = TakesEditFont(control) ? editFont_.Get() : dialogFont_.Get();
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    });
}

void CDlgFontScaler::Restore() {
    if (!Applied()) {
        return;
    }
    // The dialog may be gone by now; then there is no window to give a font to and only the
    // members are cleared.
    if (IsWindow(dialog_)) {
        SendMessageW(dialog_, WM_SETFONT, reinterpret_cast<WPARAM>(previousFont_), TRUE);
        DialogTemplate layout;
        if (ReadTemplate(module_, templateId_, layout)) {
            // Only fonts go back: the controls keep the places and sizes Apply gave them.
            WalkItems(dialog_, layout.items, [&](const TemplateItem&, HWND control) {
                SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(previousFont_), TRUE);
            });
        }
    }
    dialogFont_.Reset();
    editFont_.Reset();
    dialog_ = nullptr;
    previousFont_ = nullptr;
}
