#pragma once

#include <windows.h>

#include <type_traits>

// A function that older systems (or Wine) may lack, bound at run time; null where it is
// missing. Only from a module the process has loaded already: nothing is loaded, so no DLL
// search order comes into play.
template <typename Function>
Function boundAtRunTime(const wchar_t* module, const char* name) {
    static_assert(std::is_function_v<std::remove_pointer_t<Function>>, "a pointer to a function");
    const HMODULE handle = ::GetModuleHandleW(module);
    if (!handle) return nullptr;
    // GetProcAddress returns one generic function pointer type; going through void(*)() tells
    // the compiler that the cast to the real signature is meant.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(handle, name)));
}
