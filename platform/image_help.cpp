// The image headers and the mapped file's name, for the image help library (image_help.h).
#include "platform/image_help.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

// Information class of the virtual-memory query that names the file mapped at an address.
static const int IMAGEHELP_MEMORY_MAPPED_FILE_NAME = 2;
// The optional header up to its data directories: everything read from it lies in that part.
static const DWORD IMAGEHELP_OPTIONAL_FIXED = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
static const DWORD IMAGEHELP_NT_FIXED = offsetof(IMAGE_NT_HEADERS32, OptionalHeader);

static bool ImageHelp_ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD length)
{
    // On a handle opened for synchronous use, the offset in OVERLAPPED makes the read positional
    // and the call returns when it is done.
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD got = 0;
    return ReadFile(file, buffer, length, &got, &at) && got == length;
}

// A read that would reach past the end of the file marks a malformed image.
bool ImageHelp_ReadInside(HANDLE file, uint64_t file_size, uint64_t offset, void* buffer,
                                 DWORD length)
{
    return offset + length <= file_size && ImageHelp_ReadAt(file, offset, buffer, length);
}

// The DOS header's pointer to the signature and the file header behind it, with the optional
// header's magic; false when they are not in the file or the signatures are wrong.
static bool ImageHelp_ReadPeStart(HANDLE file, uint64_t file_size, uint64_t* nt_offset, IMAGE_NT_HEADERS32* nt)
{
    IMAGE_DOS_HEADER dos;
    if (!ImageHelp_ReadInside(file, file_size, 0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE ||
        dos.e_lfanew < 0)
        return false;
    *nt_offset = (uint64_t)dos.e_lfanew;
    return ImageHelp_ReadInside(file, file_size, *nt_offset, nt, IMAGEHELP_NT_FIXED + sizeof(WORD)) &&
           nt->Signature == IMAGE_NT_SIGNATURE;
}

static bool ImageHelp_FileSize(HANDLE file, uint64_t* file_size)
{
    LARGE_INTEGER size;
    if (file == NULL || file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size) || size.QuadPart < 0)
        return false;
    *file_size = (uint64_t)size.QuadPart;
    return true;
}

bool ImageHelp_IsForeignImage(HANDLE file)
{
    uint64_t file_size = 0;
    uint64_t nt_offset = 0;
    IMAGE_NT_HEADERS32 nt;
    if (!ImageHelp_FileSize(file, &file_size) || !ImageHelp_ReadPeStart(file, file_size, &nt_offset, &nt))
        return false;
    return nt.FileHeader.Machine != IMAGE_FILE_MACHINE_I386 || nt.OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC;
}

// The signature, the file header and the fixed part of a PE32 optional header, all checked.
static bool ImageHelp_ReadNtHeaders(HANDLE file, uint64_t file_size, uint64_t* nt_offset,
                                    IMAGE_NT_HEADERS32* nt)
{
    if (!ImageHelp_ReadPeStart(file, file_size, nt_offset, nt) || nt->FileHeader.Machine != IMAGE_FILE_MACHINE_I386 ||
        nt->FileHeader.SizeOfOptionalHeader < IMAGEHELP_OPTIONAL_FIXED)
        return false;
    return ImageHelp_ReadInside(file, file_size, *nt_offset + IMAGEHELP_NT_FIXED, &nt->OptionalHeader,
                                IMAGEHELP_OPTIONAL_FIXED) &&
           nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC;
}

// Data directory `index`, when the optional header holds it; zero otherwise.
static void ImageHelp_ReadDirectory(HANDLE file, uint64_t file_size, uint64_t nt_offset, const IMAGE_NT_HEADERS32* nt,
                                    uint32_t index, IMAGE_DATA_DIRECTORY* directory)
{
    *directory = {};
    const DWORD at = IMAGEHELP_OPTIONAL_FIXED + index * sizeof(IMAGE_DATA_DIRECTORY);
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= index ||
        nt->FileHeader.SizeOfOptionalHeader < at + sizeof(IMAGE_DATA_DIRECTORY) ||
        !ImageHelp_ReadInside(file, file_size, nt_offset + IMAGEHELP_NT_FIXED + at, directory, sizeof *directory))
        *directory = {};
}

bool ImageHelp_ReadHeaders(HANDLE file, ImageHelpDebugInfo* info)
{
    uint64_t file_size = 0;
    if (!ImageHelp_FileSize(file, &file_size))
        return false;
    uint64_t nt_offset = 0;
    IMAGE_NT_HEADERS32 nt;
    if (!ImageHelp_ReadNtHeaders(file, file_size, &nt_offset, &nt))
        return false;
    uint32_t count = nt.FileHeader.NumberOfSections;
    uint64_t table = nt_offset + IMAGEHELP_NT_FIXED + nt.FileHeader.SizeOfOptionalHeader;
    // The whole table the header announces must be in the file, not only the part that is kept.
    if (table + (uint64_t)count * sizeof(IMAGE_SECTION_HEADER) > file_size)
        return false;
    uint32_t stored = count < (uint32_t)IMAGEHELP_SECTIONS_MAX ? count : IMAGEHELP_SECTIONS_MAX;
    if (stored && !ImageHelp_ReadAt(file, table, info->sections, stored * sizeof(IMAGE_SECTION_HEADER)))
        return false;
    ImageHelp_ReadDirectory(file, file_size, nt_offset, &nt, IMAGE_DIRECTORY_ENTRY_EXPORT, &info->export_directory);
    ImageHelp_ReadDirectory(file, file_size, nt_offset, &nt, IMAGE_DIRECTORY_ENTRY_DEBUG, &info->debug_directory);
    info->image_base = nt.OptionalHeader.ImageBase;
    info->size_of_image = nt.OptionalHeader.SizeOfImage;
    info->time_date_stamp = nt.FileHeader.TimeDateStamp;
    info->number_of_sections = count;
    info->sections_stored = stored;
    info->debug_file_path[0] = 0;
    return true;
}

bool ImageHelp_FileOffset(const ImageHelpDebugInfo* info, uint32_t rva, uint32_t size, uint64_t* offset)
{
    for (uint32_t i = 0; i < info->sections_stored; i++) {
        const IMAGE_SECTION_HEADER* section = &info->sections[i];
        uint64_t inside = (uint64_t)rva - section->VirtualAddress;
        if (rva >= section->VirtualAddress && inside + size <= section->SizeOfRawData) {
            *offset = section->PointerToRawData + inside;
            return true;
        }
    }
    return false;
}

static ImageHelpQueryVirtualMemory ImageHelp_QueryFunction()
{
    static ImageHelpQueryVirtualMemory query = NULL;
    if (!query) {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        if (ntdll)
            query = (ImageHelpQueryVirtualMemory)(void*)GetProcAddress(ntdll, "NtQueryVirtualMemory");
    }
    return query;
}

// The name the query gives is trusted only where it lies inside the bytes it was given.
static bool ImageHelp_MappedNameFits(const ImageHelpMappedName* name, uint32_t length)
{
    const char* begin = (const char*)name->storage;
    const char* end = (const char*)name + length;
    const char* text = (const char*)name->buffer;
    return text >= begin && text <= end && name->length % 2 == 0 && (size_t)(end - text) >= name->length;
}

bool ImageHelp_QueryMappedName(ImageHelpQueryVirtualMemory query, HANDLE process, uint32_t base,
                               ImageHelpMappedName* name, uint32_t length)
{
    SIZE_T returned = 0;
    if (length > sizeof *name - sizeof(wchar_t))
        length = sizeof *name - sizeof(wchar_t);
    if (!query || query(process, (PVOID)(uintptr_t)base, IMAGEHELP_MEMORY_MAPPED_FILE_NAME, name, length, &returned) != 0 ||
        !ImageHelp_MappedNameFits(name, length))
        return false;
    name->buffer[name->length / 2] = 0;
    return true;
}

static bool ImageHelp_QueryMappedPath(HANDLE process, uint32_t base, char* path, int capacity)
{
    ImageHelpMappedName name;
    if (!ImageHelp_QueryMappedName(ImageHelp_QueryFunction(), process, base, &name, sizeof name))
        return false;
    int written = WideCharToMultiByte(CP_ACP, 0, name.buffer, -1, path, capacity, NULL, NULL);
    path[capacity - 1] = 0;
    return written > 0;
}

ImageHelpDebugInfo* ImageHelp_MapDebugInformation(HANDLE file, HANDLE process, uint32_t base)
{
    ImageHelpDebugInfo* info = (ImageHelpDebugInfo*)calloc(1, sizeof(ImageHelpDebugInfo));
    if (!info)
        return NULL;
    bool found = file ? ImageHelp_ReadHeaders(file, info)
                      : ImageHelp_QueryMappedPath(process, base, info->debug_file_path, IMAGEHELP_PATH_MAX);
    if (!found) {
        free(info);
        return NULL;
    }
    if (file && base)
        info->image_base = base;
    return info;
}

void ImageHelp_UnmapDebugInformation(ImageHelpDebugInfo* info)
{
    free(info);
}
