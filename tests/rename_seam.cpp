// Built only into updater_seam.exe: holds the run at a named point until the test says go, so
// that the test can act at exactly that moment (close the window, release several runs at
// once). A point holds only when the test has made its two events, named after the process and
// the point, before the run gets there; elsewhere the run goes on at once.

#include <windows.h>

#include <string>

#include "handles.h"

namespace {

void holdAt(const wchar_t* point) {
    const std::wstring prefix = L"updater-seam-" + std::to_wstring(GetCurrentProcessId()) + L"-" + point;
    KernelHandle reached(OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + L"-reached").c_str()));
    KernelHandle go(OpenEventW(SYNCHRONIZE, FALSE, (prefix + L"-go").c_str()));
    if (!reached || !go) return;
    SetEvent(reached.get());
    WaitForSingleObject(go.get(), 30000);
}

}  // namespace

void betweenRenames() {
    holdAt(L"between-renames");
}

void beforeUpdate() {
    holdAt(L"before-update");
}

void duringStart() {
    holdAt(L"during-start");
}
