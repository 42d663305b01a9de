// Built only into updater_seam.exe: holds the run at a named point until the test says go, so
// that the test can act at exactly that moment (close the window, release several runs at
// once, time the moment a step begins). The test makes the point's events, named after the
// process and the point, before the run gets there: "reached" is set when the run arrives, and
// the run holds until "go" only when that event exists too. Without them it goes on at once.

#include <windows.h>

#include <string>

#include "handles.h"

namespace {

void holdAt(const wchar_t* point) {
    const std::wstring prefix = L"updater-seam-" + std::to_wstring(GetCurrentProcessId()) + L"-" + point;
    KernelHandle reached(OpenEventW(EVENT_MODIFY_STATE, FALSE, (prefix + L"-reached").c_str()));
    KernelHandle go(OpenEventW(SYNCHRONIZE, FALSE, (prefix + L"-go").c_str()));
    if (reached) SetEvent(reached.get());
    if (go) WaitForSingleObject(go.get(), 30000);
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
