#include "default_font.h"

#include <cwchar>
#include <utility>
#include <vector>

#include "handles.h"
#include "layout.h"
#include "never_destroyed.h"
#include "srw_lock.h"

namespace ui {

LOGFONTW defaultFontDescription(int dpi) {
    LOGFONTW font{};
    font.lfHeight = -layout::fontCharacterHeight(dpi);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfOutPrecision = OUT_TT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = CLEARTYPE_QUALITY;
    font.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    std::wcsncpy(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE - 1);
    return font;
}

namespace {

struct FontCache {
    SRWLOCK lock = SRWLOCK_INIT;
    std::vector<std::pair<int, FontHandle>> fonts;
};

FontCache& fontCache() {
    static NeverDestroyed<FontCache> cache;
    return cache.get();
}

}  // namespace

HFONT defaultFont(int dpi) {
    FontCache& cache = fontCache();
    ExclusiveLock hold(cache.lock);
    for (const auto& [fontDpi, font] : cache.fonts) {
        if (fontDpi == dpi) return font.get();
    }
    const LOGFONTW description = defaultFontDescription(dpi);
    FontHandle font(::CreateFontIndirectW(&description));
    if (!font) return nullptr;
    return cache.fonts.emplace_back(dpi, std::move(font)).second.get();
}

}  // namespace ui
