// The image's CodeView record and the system's dbghelp: the record of an image that lld linked
// with a PDB, a record that names no PDB in one without, none in a record cut short or of another
// form; and an MSVC name undecorated.
#include <gtest/gtest.h>

#include <string.h>
#include <string>

#include "platform/dbg_help.h"
#include "tests/support/qb_files.h"
#include "tests/support/qb_run.h"

static bool ReadCodeView(const std::string& path, DbgHelpCodeView* code_view)
{
    HANDLE file = QbFiles_Open(path);
    bool read = file != INVALID_HANDLE_VALUE && DbgHelp_ReadCodeView(file, code_view);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return read;
}

TEST(DbgHelp, ReadsTheCodeViewRecordOfAnImageWithAPdb)
{
    DbgHelpCodeView code_view = {};
    ASSERT_TRUE(ReadCodeView(QbFiles_BinPath("pdb_hot.exe"), &code_view));
    std::string path = code_view.pdb_path;
    EXPECT_EQ("pdb_hot.pdb", path.substr(path.find_last_of("\\/") + 1)) << path;
    EXPECT_EQ(1u, code_view.age);
    DbgHelpCodeView other = {};
    ASSERT_TRUE(ReadCodeView(QbFiles_BinPath("pdb_other.exe"), &other));
    EXPECT_NE(0, memcmp(&code_view.signature, &other.signature, sizeof(GUID))) << "another build, another signature";
    char text[DBGHELP_GUID_TEXT_MAX];
    DbgHelp_GuidText(&code_view.signature, text);
    EXPECT_EQ(38u, strlen(text));
    EXPECT_EQ('{', text[0]);
    EXPECT_EQ('-', text[9]);
}

TEST(DbgHelp, FindsNoPdbWhereTheImageNamesNoneOrItsRecordIsDamaged)
{
    // Without debug information lld still writes a record, as a build id, that names no PDB.
    DbgHelpCodeView code_view = {};
    EXPECT_TRUE(ReadCodeView(QbFiles_BinPath("pdb_bare.exe"), &code_view));
    EXPECT_STREQ("", code_view.pdb_path);
    std::string image = QbRun_ReadFile(QbFiles_BinPath("pdb_hot.exe"));
    size_t rsds = image.find("RSDS");
    ASSERT_NE(std::string::npos, rsds);
    struct Spoiled {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"another form of record", std::string(image).replace(rsds, 4, "NB10")},
        {"cut before its record", image.substr(0, rsds + 8)},
    };
    for (const Spoiled& c : cases)
        EXPECT_FALSE(ReadCodeView(QbFiles_WriteTemp("spoiled.exe", c.bytes), &code_view)) << c.what;
}

TEST(DbgHelp, UndecoratesAnMsvcName)
{
    char text[256];
    ASSERT_TRUE(DbgHelp_Undecorate("?Run@CApp@@QAEXXZ", text, sizeof text));
    EXPECT_NE(nullptr, strstr(text, "CApp::Run")) << text;
}
