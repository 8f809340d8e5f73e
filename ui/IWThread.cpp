// STUB: replaced by the indicator thread.
#include "ui/IWThread.h"

std::atomic<bool> iwthread_quit{false};
CIWThread iwthread;

CIWThread::CIWThread()
    : is_running(false), indicator(nullptr), thread_id(0), h_thread(nullptr), h_instance(nullptr),
      lock_internal_count(0), lock_external_count(0), hotkey_infos(nullptr), hotkey_infos_num(0) {}
void CIWThread::SetHotKeys(const hotkey_info* infos, int32_t num) { hotkey_infos = infos; hotkey_infos_num = num; }
bool CIWThread::Start(HINSTANCE instance) { h_instance = instance; return true; }
void CIWThread::SetText(const char*) {}
void CIWThread::Lock() {}
void CIWThread::UnLock() {}
void CIWThread::Stop() {}
