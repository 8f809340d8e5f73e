// The indicator thread (IWThread.h).
#include "ui/IWThread.h"

#include <new>

#include "base/log_file.h"
#include "ui/IndicatorWnd.h"

std::atomic<bool> iwthread_quit{false};
CIWThread iwthread;

// Start, stop and lock hand over by polling flags with 1 ms sleeps; one pass of the indicator
// thread dispatches at most one message and then sleeps 50 ms.
static const DWORD IWTHREAD_POLL_MS = 1;
static const DWORD IWTHREAD_PASS_MS = 50;

CIWThread::CIWThread()
    : is_running(false), indicator(nullptr), thread_id(0), h_thread(nullptr), h_instance(nullptr),
      lock_internal_count(0), lock_external_count(0), hotkey_infos(nullptr), hotkey_infos_num(0)
{
}

// The array is not copied: it must stay valid until the thread has registered the keys.
void CIWThread::SetHotKeys(const hotkey_info* infos, int32_t infos_num)
{
    hotkey_infos = infos;
    hotkey_infos_num = infos_num;
}

// When this returns true the window, its menu and its hot keys exist and the text can be set.
bool CIWThread::Start(HINSTANCE instance)
{
    h_instance = instance;
    h_thread = CreateThread(nullptr, 0, ThreadProc, this, 0, &thread_id);
    if (!h_thread)
        return false;
    while (!is_running)
        Sleep(IWTHREAD_POLL_MS);
    return true;
}

// The text is set directly: the main thread still waits in Start and cannot touch it.
void CIWThread::InitIndicator()
{
    indicator = new (std::nothrow) CIndicatorWnd();
    if (!indicator)
        LogFile_ErrorExit("***** Memory allocation error in 'CIWThread::InitIndicator ()' *****\n");
    indicator->transparent = true;
    indicator->transparency = 0x80000000;  // alpha 128
    indicator->always_on_top = true;
    indicator->no_taskbar_icon = true;
    indicator->accept_zira_and_drop = false;
    indicator->x = GetSystemMetrics(SM_CXSCREEN) * 2 / 3;
    indicator->y = 15;
    indicator->width = 351;
    indicator->height = 77;
    indicator->Init(h_instance, IWTHREAD_TEXT_MAX);
    indicator->SetText("Initialization.");
    // "Quit" goes in first; the properties submenu inserted at 0 then moves it to position 1.
    WndMenuItem quit = {WMENU_ITEM_TYPE__BUTTON, nullptr, "Quit", {nullptr, nullptr, &iwthread_quit}};
    indicator->menu.Item_Insert(0, &quit);
    indicator->AddPropertiesMenu();
}

// Refused keys (another program may hold the same combination) are not reported: they never fire.
void CIWThread::RegisterHotKeys()
{
    for (int32_t i = 0; i < hotkey_infos_num; i++) {
        int slot = 0;
        indicator->hot_keys->Add(&slot, &hotkey_infos[i]);
        indicator->hot_keys->Activation(slot, true);
    }
}

// The two counters form a handshake with Lock: this side raises its own counter before it reads
// the other's, and so does Lock, so either this pass skips its dispatch step or the locker waits
// until the step is over. A dispatch step can last as long as a menu is open or a drag goes on.
DWORD WINAPI CIWThread::ThreadProc(LPVOID param)
{
    CIWThread* self = static_cast<CIWThread*>(param);
    self->InitIndicator();
    self->RegisterHotKeys();
    self->is_running = true;
    do {
        self->lock_internal_count++;
        if (self->lock_external_count == 0)
            self->indicator->PumpMessage();
        self->lock_internal_count--;
        Sleep(IWTHREAD_PASS_MS);
    } while (!iwthread_quit);
    // The window goes away with this thread, everything else with the process.
    self->is_running = false;
    return 0;
}

// The assertion names a fixed line number, so that a reported failure reads the same in every build.
void CIWThread::Lock()
{
    AssertCheck(lock_external_count < IWTHREAD_LOCKS_MAX, "lock_external_count < 5", "IWThread", 136);
    lock_external_count++;
    while (lock_internal_count != 0)
        Sleep(IWTHREAD_POLL_MS);
}

void CIWThread::UnLock()
{
    if (lock_external_count == 0)
        FatalError("'CIWThread::UnLock ()' :  trying to unlock not locked thread");
    lock_external_count--;
}

// Without an indicator (the thread could not be made) the text goes nowhere.
void CIWThread::SetText(const char* text)
{
    Lock();
    if (indicator)
        indicator->SetText(text);
    UnLock();
}

// A thread that "Quit" has already ended is found stopped at once. The handle is closed as it is
// forgotten, so a second Stop returns at once.
void CIWThread::Stop()
{
    if (!h_thread)
        return;
    iwthread_quit = true;
    while (is_running)
        Sleep(IWTHREAD_POLL_MS);
    CloseHandle(h_thread);
    h_thread = nullptr;
}
