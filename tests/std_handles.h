#pragma once

#include <windows.h>
#include <winternl.h>

#include <string>
#include <vector>

#include "handles.h"
#include "utf.h"

// What a started child reports of its standard handles. The null device's kernel name differs
// between Windows and Wine, so a handle is compared with a NUL handle the child opens itself.

// The kernel's name of the object behind a handle, or "<no name>".
inline std::wstring objectName(HANDLE handle) {
    std::vector<unsigned char> buffer(4096);
    ULONG length = 0;
    const auto nameInformation = static_cast<OBJECT_INFORMATION_CLASS>(1);
    if (::NtQueryObject(handle, nameInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &length) < 0) {
        return L"<no name>";
    }
    const auto* name = reinterpret_cast<const UNICODE_STRING*>(buffer.data());
    return std::wstring(name->Buffer, name->Length / sizeof(wchar_t));
}

// "nul" when the standard handle `which` leads to the null device; otherwise where it leads.
inline std::string describeStandardHandle(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
    if (::GetFileType(handle) != FILE_TYPE_CHAR) return "not a character device";
    const FileHandle nul(
        ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    const std::wstring name = objectName(handle);
    return nul && name == objectName(nul.get()) ? "nul" : "other " + toUtf8(name);
}
