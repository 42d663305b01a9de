#pragma once

#include <windows.h>

// The toolkit's default font: the dialog face at 8 points, one per DPI.
namespace ui {

// The font's description at `dpi`.
LOGFONTW defaultFontDescription(int dpi);

// The font at `dpi`, made on first use and kept for the life of the process (every window at
// that DPI shares it); 0 when it cannot be made. Any thread.
HFONT defaultFont(int dpi);

}  // namespace ui
