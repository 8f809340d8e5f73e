// The few Windows types and calls that the parsing units use, for their build on the Linux host
// under the fuzzer: the host has no windows.h. Sizes are Win32's where the units rely on them.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>
#include <wchar.h>

#define WINAPI
#define NTAPI
#define CALLBACK
#define NTSTATUS_DEFINED

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short USHORT;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef int64_t LONGLONG;
typedef void* PVOID;
typedef void* HANDLE;
typedef HANDLE* PHANDLE;
typedef HANDLE HMODULE;
typedef HANDLE HWND;
typedef ULONG* PULONG;
typedef DWORD ACCESS_MASK;
typedef LONG NTSTATUS;
typedef wchar_t* PWSTR;
typedef uintptr_t ULONG_PTR;
typedef size_t SIZE_T;

union LARGE_INTEGER {
    LONGLONG QuadPart;
};
typedef LARGE_INTEGER* PLARGE_INTEGER;

#define TRUE 1
#define FALSE 0
#define INFINITE 0xFFFFFFFFu
#define CP_ACP 0u
#define IDYES 6

HMODULE GetModuleHandleA(const char* name);
void* GetProcAddress(HMODULE module, const char* name);
HANDLE CreateEventA(void* attributes, BOOL manual_reset, BOOL initial_state, const char* name);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);
int WideCharToMultiByte(UINT code_page, DWORD flags, const wchar_t* wide, int wide_length, char* narrow,
                        int narrow_size, const char* default_char, BOOL* used_default);

static inline int _stricmp(const char* a, const char* b)
{
    return strcasecmp(a, b);
}

static inline int _strnicmp(const char* a, const char* b, size_t length)
{
    return strncasecmp(a, b, length);
}
