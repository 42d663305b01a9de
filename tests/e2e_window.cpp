// The real updater.exe's window, watched from outside: title, text, size and layout at the
// prefix's DPI, the ways it closes, the keys that do nothing; and the file itself: a GUI
// program that imports only DLLs of Windows and carries only its manifest and its icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_support.h"
#include "handles.h"
#include "test_dpi.h"

namespace {

using e2e::UpdaterProcess;
using e2e::wide;
using namespace std::chrono_literals;

// The label's rectangle in its parent's client coordinates.
RECT childRect(HWND child) {
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The height of one line of `text` in the dialog font at `dpi`, measured here, apart from the
// updater's own measurement.
int textHeight(const std::wstring& text, int dpi) {
    FontHandle font(::CreateFontW(-::MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                  OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, VARIABLE_PITCH | FF_SWISS,
                                  L"MS Shell Dlg 2"));
    WindowDc dc(nullptr);
    const HGDIOBJ old = ::SelectObject(dc.get(), font.get());
    SIZE size{};
    ::GetTextExtentPoint32W(dc.get(), text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc.get(), old);
    return size.cy;
}

UpdaterProcess startWithWindow() {
    auto updater = UpdaterProcess::start(L"");
    const HWND window = updater.waitForWindow();
    DWORD code = STILL_ACTIVE;
    if (!window && updater.process()) ::GetExitCodeProcess(updater.process(), &code);
    EXPECT_TRUE(window) << "updater.exe showed no window; "
                        << (!updater.process()     ? std::string("it did not start")
                            : code == STILL_ACTIVE ? std::string("it is still running")
                                                   : "it ended with status " + std::to_string(code));
    return updater;
}

TEST(E2eWindow, ShowsItsTitleAndTextCentredAtTheDisplaysDpi) {
    auto updater = startWithWindow();
    const HWND window = updater.window();
    ASSERT_TRUE(window);
    const HWND label = updater.label();
    ASSERT_TRUE(label);

    EXPECT_EQ(updater.title(), L"Quorvane Halvetic (Ondrel)");
    const std::wstring status = wide("正在更新客户端...");
    EXPECT_EQ(updater.statusText(), status);

    const int dpi = prefixDpi();
    ASSERT_EQ(systemDpiForWindow(window), dpi) << "the prefix does not run at the DPI this test was started for";
    const DpiRow* row = dpiRow(dpi);
    ASSERT_TRUE(row) << "no table row for " << dpi;
    RECT outer{};
    ASSERT_TRUE(::GetWindowRect(window, &outer));
    EXPECT_EQ(outer.right - outer.left, row->width);
    EXPECT_EQ(outer.bottom - outer.top, row->height);

    // As tall as its text, across the width inside the margins, centred in the height they leave.
    RECT client{};
    ASSERT_TRUE(::GetClientRect(window, &client));
    const int height = textHeight(status, dpi);
    const RECT box = childRect(label);
    EXPECT_EQ(box.bottom - box.top, height);
    EXPECT_EQ(box.left, row->margin);
    EXPECT_EQ(box.right, client.right - row->margin);
    EXPECT_EQ(box.top, row->margin + (client.bottom - 2 * row->margin - height) / 2);

    const auto style = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS),
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPSIBLINGS));
    EXPECT_TRUE(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    const auto labelStyle = static_cast<DWORD>(::GetWindowLongW(label, GWL_STYLE));
    EXPECT_EQ(labelStyle & SS_TYPEMASK, static_cast<DWORD>(SS_CENTER));
    EXPECT_FALSE(labelStyle & SS_NOPREFIX) << "an ampersand must stay a mnemonic";

    // Shown without activation. (The class icon is checked in-process: Wine does not give
    // another process a window's class icon.)
    EXPECT_TRUE(::IsWindowVisible(window));
    EXPECT_NE(::GetForegroundWindow(), window);
    GUITHREADINFO thread{};
    thread.cbSize = sizeof(thread);
    ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &thread));
    EXPECT_NE(thread.hwndActive, window);
}

// Every way the window can be closed from outside ends the process with status 0.
struct CloseWay {
    const char* name;
    void (*close)(HWND window);
};

void sendClose(HWND window) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 5000, &ignored);
}
void postSystemClose(HWND window) {
    ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}
void postQuit(HWND window) {
    ::PostThreadMessageW(::GetWindowThreadProcessId(window, nullptr), WM_QUIT, 3, 0);
}
void postAltF4(HWND window) {
    // Repeat count 1, the F4 scan code, and the context bit that says Alt is held.
    const LPARAM keyData = 1 | (0x3E << 16) | (KF_ALTDOWN << 16);
    ::PostMessageW(window, WM_SYSKEYDOWN, VK_F4, keyData);
}

void PrintTo(const CloseWay& way, std::ostream* out) {
    *out << way.name;
}

class E2eWindowClose : public testing::TestWithParam<CloseWay> {};

TEST_P(E2eWindowClose, EndsTheProcessWithStatusZero) {
    auto updater = startWithWindow();
    ASSERT_TRUE(updater.window());
    GetParam().close(updater.window());
    EXPECT_EQ(updater.waitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Ways, E2eWindowClose,
                         testing::Values(CloseWay{"WmClose", sendClose}, CloseWay{"ScClose", postSystemClose},
                                         CloseWay{"QuitMessage", postQuit}, CloseWay{"AltF4", postAltF4}),
                         [](const testing::TestParamInfo<CloseWay>& way) { return std::string(way.param.name); });

TEST(E2eWindow, EnterAndEscapeLeaveTheWindowOpen) {
    auto updater = startWithWindow();
    const HWND window = updater.window();
    ASSERT_TRUE(window);
    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        ::PostMessageW(window, WM_KEYDOWN, key, 1);
        ::PostMessageW(window, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
    }
    // Posted messages are handled in order: once the window is minimised, the keys have been too.
    ::PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!::IsIconic(window) && ::IsWindow(window) && std::chrono::steady_clock::now() < end) ::Sleep(20);
    ASSERT_TRUE(::IsIconic(window)) << "the keys closed the window or the loop stopped";
    EXPECT_TRUE(updater.running());
    EXPECT_EQ(updater.title(), L"Quorvane Halvetic (Ondrel)");
    sendClose(window);
    EXPECT_EQ(updater.waitForExit(), 0u);
}

// Reads a `T` at `offset` of the file's bytes; false past the end.
template <typename T>
bool readAt(const std::string& bytes, size_t offset, T& value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// The file offset of a relative virtual address, through the section that holds it.
std::optional<size_t> fileOffset(const std::vector<IMAGE_SECTION_HEADER>& sections, DWORD address) {
    for (const IMAGE_SECTION_HEADER& section : sections) {
        const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
        if (address >= section.VirtualAddress && address - section.VirtualAddress < size) {
            return size_t{section.PointerToRawData} + (address - section.VirtualAddress);
        }
    }
    return std::nullopt;
}

// Read from the file's own headers, not through the loader, which would accept what Windows
// might not.
TEST(UpdaterExecutable, IsAGuiProgramThatImportsOnlyDllsOfWindows) {
    std::ifstream file(std::filesystem::path(e2e::binDir() + L"\\updater.exe"), std::ios::binary);
    ASSERT_TRUE(file);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

    IMAGE_DOS_HEADER dos{};
    ASSERT_TRUE(readAt(bytes, 0, dos));
    ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
    IMAGE_NT_HEADERS64 nt{};
    const auto ntOffset = static_cast<size_t>(dos.e_lfanew);
    ASSERT_TRUE(readAt(bytes, ntOffset, nt));
    ASSERT_EQ(nt.Signature, static_cast<DWORD>(IMAGE_NT_SIGNATURE));
    ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC) << "not a 64-bit executable";
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI) << "a console would open at the start";

    std::vector<IMAGE_SECTION_HEADER> sections(nt.FileHeader.NumberOfSections);
    const size_t sectionsOffset =
        ntOffset + offsetof(IMAGE_NT_HEADERS64, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    for (size_t i = 0; i < sections.size(); ++i) {
        ASSERT_TRUE(readAt(bytes, sectionsOffset + i * sizeof(IMAGE_SECTION_HEADER), sections[i]));
    }

    const IMAGE_DATA_DIRECTORY directory = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const std::optional<size_t> importsAt = fileOffset(sections, directory.VirtualAddress);
    ASSERT_TRUE(importsAt);
    std::vector<std::string> imports;
    for (size_t at = *importsAt;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        IMAGE_IMPORT_DESCRIPTOR descriptor{};
        ASSERT_TRUE(readAt(bytes, at, descriptor));
        if (descriptor.Name == 0) break;
        const std::optional<size_t> nameAt = fileOffset(sections, descriptor.Name);
        ASSERT_TRUE(nameAt && *nameAt < bytes.size());
        imports.emplace_back(bytes.c_str() + *nameAt);
    }
    EXPECT_FALSE(imports.empty());
    const std::vector<std::string> ofWindows = {"kernel32.dll", "user32.dll",   "gdi32.dll", "comctl32.dll",
                                                "msvcrt.dll",   "advapi32.dll", "ntdll.dll"};
    for (const std::string& dll : imports) {
        std::string lower = dll;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(std::find(ofWindows.begin(), ofWindows.end(), lower), ofWindows.end())
            << "imports " << dll << ", which does not ship with Windows";
    }
}

// The resources, read from the file itself (Wine takes no DPI setting from a manifest).
class UpdaterResources : public testing::Test {
protected:
    static constexpr WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

    void SetUp() override {
        module_ = ::LoadLibraryExW((e2e::binDir() + L"\\updater.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_TRUE(module_) << "error " << ::GetLastError();
    }
    void TearDown() override {
        if (module_) ::FreeLibrary(module_);
    }

    std::string_view resource(LPCWSTR type, WORD id) const {
        const HRSRC found = ::FindResourceExW(module_, type, MAKEINTRESOURCEW(id), english);
        if (!found) return {};
        const HGLOBAL loaded = ::LoadResource(module_, found);
        const void* data = loaded ? ::LockResource(loaded) : nullptr;
        return data ? std::string_view(static_cast<const char*>(data), ::SizeofResource(module_, found))
                    : std::string_view();
    }

    // The ids of every resource of `type`, and the languages of each.
    std::vector<std::pair<WORD, WORD>> entries(LPCWSTR type) const {
        std::vector<std::pair<WORD, WORD>> found;
        struct Search {
            HMODULE module;
            LPCWSTR type;
            std::vector<std::pair<WORD, WORD>>* found;
            WORD id;
        } search{module_, type, &found, 0};
        ::EnumResourceNamesW(
            module_, type,
            [](HMODULE module, LPCWSTR resourceType, LPWSTR name, LONG_PTR parameter) -> BOOL {
                auto* s = reinterpret_cast<Search*>(parameter);
                s->id = IS_INTRESOURCE(name) ? static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)) : 0xFFFF;
                ::EnumResourceLanguagesW(
                    module, resourceType, name,
                    [](HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR p) -> BOOL {
                        auto* inner = reinterpret_cast<Search*>(p);
                        inner->found->emplace_back(inner->id, language);
                        return TRUE;
                    },
                    parameter);
                return TRUE;
            },
            reinterpret_cast<LONG_PTR>(&search));
        return found;
    }

    HMODULE module_ = nullptr;
};

// The text of the first element `name` after `from` (its start tag, then its content up to the
// next tag), or empty when there is none.
struct Element {
    std::string_view tag;
    std::string_view content;
};

Element findElement(std::string_view xml, std::string_view name, size_t from = 0) {
    std::string open(1, '<');
    open.append(name);
    for (size_t at = xml.find(open, from); at != std::string_view::npos; at = xml.find(open, at + 1)) {
        const char next = at + open.size() < xml.size() ? xml[at + open.size()] : '\0';
        if (next != ' ' && next != '>' && next != '/') continue;
        const size_t end = xml.find('>', at);
        if (end == std::string_view::npos) return {};
        const size_t contentEnd = xml.find('<', end);
        return {xml.substr(at, end + 1 - at), xml.substr(end + 1, contentEnd - end - 1)};
    }
    return {};
}

std::string attribute(std::string_view tag, std::string_view name) {
    std::string key(1, ' ');
    key.append(name).append("=\"");
    const size_t at = tag.find(key);
    if (at == std::string_view::npos) return "(missing)";
    const size_t begin = at + key.size();
    return std::string(tag.substr(begin, tag.find('"', begin) - begin));
}

size_t count(std::string_view text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(UpdaterResources, AreTheManifestAndTheIconAlone) {
    std::vector<ULONG_PTR> types;
    ::EnumResourceTypesW(
        module_,
        [](HMODULE, LPWSTR type, LONG_PTR found) -> BOOL {
            reinterpret_cast<std::vector<ULONG_PTR>*>(found)->push_back(
                IS_INTRESOURCE(type) ? reinterpret_cast<ULONG_PTR>(type) : ULONG_PTR{0xFFFF});
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&types));
    std::sort(types.begin(), types.end());
    const auto id = [](LPCWSTR type) { return reinterpret_cast<ULONG_PTR>(type); };
    EXPECT_EQ(types, (std::vector<ULONG_PTR>{id(RT_ICON), id(RT_GROUP_ICON), id(RT_MANIFEST)}))
        << "types other than the icon image (3), its group (14) and the manifest (24)";
}

TEST_F(UpdaterResources, ManifestIsTheOnlyOneAndHoldsEachSetting) {
    EXPECT_EQ(entries(RT_MANIFEST), (std::vector<std::pair<WORD, WORD>>{{1, english}}));
    const std::string_view xml = resource(RT_MANIFEST, 1);
    ASSERT_FALSE(xml.empty());

    EXPECT_TRUE(xml.starts_with(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)")) << xml.substr(0, 80);

    const Element assembly = findElement(xml, "assembly");
    EXPECT_EQ(attribute(assembly.tag, "xmlns"), "urn:schemas-microsoft-com:asm.v1");
    EXPECT_EQ(attribute(assembly.tag, "manifestVersion"), "1.0");

    EXPECT_EQ(attribute(findElement(xml, "application").tag, "xmlns"), "urn:schemas-microsoft-com:asm.v3");

    EXPECT_EQ(count(xml, "<assemblyIdentity "), 2u);
    const Element identity = findElement(xml, "assemblyIdentity");
    EXPECT_EQ(attribute(identity.tag, "type"), "win32");
    EXPECT_EQ(attribute(identity.tag, "name"), "ClientUpdaterMain");
    EXPECT_EQ(attribute(identity.tag, "version"), "1.0.0.0");
    EXPECT_EQ(attribute(identity.tag, "processorArchitecture"), "*");

    EXPECT_EQ(count(xml, "<dependency>"), 1u);
    EXPECT_EQ(count(xml, "<dependentAssembly>"), 1u);
    const size_t dependency = xml.find("<dependentAssembly>");
    ASSERT_NE(dependency, std::string_view::npos);
    const Element controls = findElement(xml, "assemblyIdentity", dependency);
    EXPECT_EQ(attribute(controls.tag, "type"), "win32");
    EXPECT_EQ(attribute(controls.tag, "name"), "Microsoft.Windows.Common-Controls");
    EXPECT_EQ(attribute(controls.tag, "version"), "6.0.0.0");
    EXPECT_EQ(attribute(controls.tag, "processorArchitecture"), "*");
    EXPECT_EQ(attribute(controls.tag, "publicKeyToken"), "6595b64144ccf1df");
    EXPECT_EQ(attribute(controls.tag, "language"), "*");

    const Element awareness = findElement(xml, "dpiAwareness");
    EXPECT_EQ(attribute(awareness.tag, "xmlns"), "http://schemas.microsoft.com/SMI/2016/WindowsSettings");
    EXPECT_EQ(awareness.content, "PerMonitorV2, PerMonitor");
    const Element aware = findElement(xml, "dpiAware");
    EXPECT_EQ(attribute(aware.tag, "xmlns"), "http://schemas.microsoft.com/SMI/2005/WindowsSettings");
    EXPECT_EQ(aware.content, "True");

    // No elevation asked for, no list of systems, nothing further.
    for (const char* absent : {"requestedExecutionLevel", "trustInfo", "requestedPrivileges", "supportedOS",
                               "compatibility", "longPathAware", "gdiScaling", "activeCodePage"}) {
        EXPECT_EQ(xml.find(absent), std::string_view::npos) << absent;
    }
    const Element settings = findElement(xml, "windowsSettings");
    const size_t settingsEnd = xml.find("</windowsSettings>");
    ASSERT_NE(settingsEnd, std::string_view::npos);
    const std::string_view inside = xml.substr(xml.find(settings.tag), settingsEnd - xml.find(settings.tag));
    EXPECT_EQ(count(inside, "<") - count(inside, "</"), 3u) << "windowsSettings holds more than the two DPI settings";
}

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colourCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytesInResource;
    WORD id;
};
struct GroupIcon {
    WORD reserved;
    WORD type;
    WORD count;
    GroupIconEntry entry;
};
#pragma pack(pop)

TEST_F(UpdaterResources, IconGroupListsOne256PixelImage) {
    EXPECT_EQ(entries(RT_GROUP_ICON), (std::vector<std::pair<WORD, WORD>>{{2, english}}));
    EXPECT_EQ(entries(RT_ICON), (std::vector<std::pair<WORD, WORD>>{{3, english}}));

    const std::string_view groupData = resource(RT_GROUP_ICON, 2);
    ASSERT_EQ(groupData.size(), sizeof(GroupIcon));
    GroupIcon group{};
    std::memcpy(&group, groupData.data(), sizeof(group));
    EXPECT_EQ(group.reserved, 0);
    EXPECT_EQ(group.type, 1);  // icon, not cursor
    EXPECT_EQ(group.count, 1);
    EXPECT_EQ(group.entry.width, 0);  // 0 stands for 256
    EXPECT_EQ(group.entry.height, 0);
    EXPECT_EQ(group.entry.colourCount, 0);
    EXPECT_EQ(group.entry.planes, 1);
    EXPECT_EQ(group.entry.bitCount, 32);
    EXPECT_EQ(group.entry.bytesInResource, 270376u);
    EXPECT_EQ(group.entry.id, 3);

    const std::string_view image = resource(RT_ICON, 3);
    ASSERT_EQ(image.size(), 270376u);
    BITMAPINFOHEADER header{};
    std::memcpy(&header, image.data(), sizeof(header));
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 256);
    EXPECT_EQ(header.biHeight, 512);  // the image and its mask
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));

    // The system reads it as a 256 x 256 icon.
    const HICON icon = ::CreateIconFromResourceEx(reinterpret_cast<BYTE*>(const_cast<char*>(image.data())),
                                                  static_cast<DWORD>(image.size()), TRUE, 0x00030000, 256, 256, 0);
    ASSERT_TRUE(icon);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 256);
    EXPECT_EQ(bitmap.bmHeight, 256);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

}  // namespace
