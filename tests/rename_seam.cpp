// Built only into updater_seam.exe: holds the update run between its two renames until the
// test says go, so that the test can close the window at exactly that moment.

#include <windows.h>

#include <string>

#include "handles.h"

void betweenRenames() {
    const std::wstring prefix = L"updater-seam-" + std::to_wstring(GetCurrentProcessId());
    KernelHandle reached(CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-reached").c_str()));
    KernelHandle go(CreateEventW(nullptr, TRUE, FALSE, (prefix + L"-go").c_str()));
    SetEvent(reached.get());
    WaitForSingleObject(go.get(), 30000);
}
