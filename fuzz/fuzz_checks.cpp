// The checks of the report program's documents (fuzz_checks.h).
#include "fuzz_checks.h"

#include <ctype.h>
#include <string.h>

// A recursive reader of one JSON value; depth is bounded as any sound reader bounds it.
class CFuzzJson {
public:
    // Only a reference to the text is kept, so the caller's string must outlive the reader.
    explicit CFuzzJson(const std::string& text) : text(text) {}
    bool Document()
    {
        Blanks();
        if (!Value(0))
            return false;
        Blanks();
        // A value alone is not enough: "1 2" parses its 1 and stops at the 2, so it is refused
        // here.
        return at == text.size();
    }

private:
    // Value counts from 0 and refuses above this, so 257 arrays nested in one another still pass
    // when the innermost is empty.
    static const int DEPTH_MAX = 256;
    const std::string& text;
    size_t at = 0;

    // Past the end this gives 0, which matches no character the grammar looks for, so a text cut
    // short fails without a separate check for its end.
    char Peek() const { return at < text.size() ? text[at] : 0; }
    void Blanks()
    {
        // strchr also finds the terminator of its own list, so without the last test a zero byte
        // would pass as a blank.
        while (at < text.size() && strchr(" \t\r\n", text[at]) && text[at])
            at++;
    }
    bool Literal(const char* word)
    {
        size_t length = strlen(word);
        if (text.compare(at, length, word) != 0)
            return false;
        at += length;
        return true;
    }
    bool Digits()
    {
        size_t start = at;
        while (Peek() >= '0' && Peek() <= '9')
            at++;
        return at > start;
    }
    // Takes the longest number it can and leaves the rest to the caller. After a leading 0 no
    // digit is read: "01" ends at the 1, which no caller accepts there.
    bool Number()
    {
        if (Peek() == '-')
            at++;
        if (Peek() == '0')
            at++;
        else if (!Digits())
            return false;
        if (Peek() == '.') {
            at++;
            if (!Digits())
                return false;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            at++;
            if (Peek() == '+' || Peek() == '-')
                at++;
            if (!Digits())
                return false;
        }
        return true;
    }
    bool String()
    {
        if (Peek() != '"')
            return false;
        for (at++; at < text.size(); at++) {
            // Unsigned, so that bytes from 0x80 up are not negative and do not fall under the
            // control character test.
            unsigned char c = (unsigned char)text[at];
            if (c == '"') {
                at++;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c == '\\') {
                at++;
                if (Peek() == 'u') {
                    for (int i = 0; i < 4; i++) {
                        at++;
                        if (!isxdigit((unsigned char)Peek()))
                            return false;
                    }
                } else if (!strchr("\"\\/bfnrt", Peek()) || !Peek()) {
                    return false;
                }
            }
        }
        return false;
    }
    // Reads a bracketed list with the position on its opening bracket. The item reader is passed
    // in, so arrays and objects share the rules for commas and blanks.
    template <typename Item>
    bool Sequence(char close, Item item)
    {
        at++;
        Blanks();
        if (Peek() == close) {
            at++;
            return true;
        }
        for (;;) {
            if (!item())
                return false;
            Blanks();
            if (Peek() == close) {
                at++;
                return true;
            }
            if (Peek() != ',')
                return false;
            at++;
            // An item must follow the comma: in "[1,]" the next round hands the ] to the item
            // reader, which fails on it.
            Blanks();
        }
    }
    bool Value(int depth)
    {
        if (depth > DEPTH_MAX)
            return false;
        switch (Peek()) {
        case '{':
            return Sequence('}', [&] {
                if (!String())
                    return false;
                Blanks();
                if (Peek() != ':')
                    return false;
                at++;
                Blanks();
                // Depth grows by one for each object or array entered, which bounds the recursion
                // on hostile nesting such as a long run of opening brackets.
                return Value(depth + 1);
            });
        case '[':
            return Sequence(']', [&] { return Value(depth + 1); });
        case '"':
            return String();
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default:
            // Everything else lands here, the end of the text included, and fails for want of a
            // digit.
            return Number();
        }
    }
};

bool FuzzChecks_IsJson(const std::string& text)
{
    return CFuzzJson(text).Document();
}

// Walks the text once, field by field and record by record. The record "a""b",c has two fields:
// the doubled quote stays inside the first, and the comma after the closing quote starts the
// second. An empty text has no record and gives -1.
int FuzzChecks_CsvFields(const std::string& text)
{
    int expected = -1;
    size_t at = 0;
    while (at < text.size()) {
        int fields = 1;
        for (;;) {
            if (at < text.size() && text[at] == '"') {
                for (at++;; at++) {
                    if (at >= text.size())
                        return -1;
                    // A quote closes the field unless another one follows it; line breaks and
                    // commas before that belong to the field.
                    if (text[at] == '"' && (at + 1 >= text.size() || text[at + 1] != '"'))
                        break;
                    // Steps onto the second quote of a pair, and the loop's own step then passes
                    // it.
                    if (text[at] == '"')
                        at++;
                }
                at++;
            } else {
                while (at < text.size() && text[at] != ',' && text[at] != '\r' && text[at] != '"')
                    at++;
                // A quote may only open a field, so one in the middle of a bare field is an error.
                if (at < text.size() && text[at] == '"')
                    return -1;
            }
            if (at < text.size() && text[at] == ',') {
                fields++;
                at++;
                continue;
            }
            break;
        }
        // The last record needs its line end too. This also refuses text between a closing quote
        // and the next comma.
        if (text.compare(at, 2, "\r\n") != 0)
            return -1;
        at += 2;
        if (expected >= 0 && fields != expected)
            return -1;
        expected = fields;
    }
    return expected;
}

// The tags the page writer writes, opening or closing; a tag the writer comes to write joins them.
static const char* const FUZZCHECKS_TAGS[] = {
    "!DOCTYPE", "html", "head", "meta", "title", "style", "body", "header", "h1", "h2", "h3", "section", "div", "p",
    "pre", "code", "span", "button", "details", "summary", "label", "input", "select", "option", "table", "thead",
    "tbody", "tr", "th", "td", "svg", "g", "rect", "text", "script"};

static bool FuzzChecks_IsOwnTag(const std::string& page, size_t at)
{
    // A closing tag's name starts one character later, after the slash.
    size_t name = at + 1 + (page.compare(at + 1, 1, "/") == 0);
    for (const char* tag : FUZZCHECKS_TAGS) {
        size_t length = strlen(tag);
        // The character after the name is checked as well, since some names begin others: for
        // "<pre>" the entry "p" matches but is followed by an r, so the search goes on to "pre".
        if (page.compare(name, length, tag) == 0 && name + length < page.size() &&
            strchr(" >/\n", page[name + length]))
            return true;
    }
    return false;
}

// The text of a script or style element ends at its first closing tag.
bool FuzzChecks_OnlyOwnTags(const std::string& page)
{
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        if (!FuzzChecks_IsOwnTag(page, at))
            return false;
        for (const char* raw : {"script", "style"}) {
            if (page.compare(at + 1, strlen(raw), raw) != 0)
                continue;
            // The search is for the exact closing tag; an element left open to the end of the page
            // fails.
            size_t end = page.find(std::string("</") + raw + ">", at);
            if (end == std::string::npos)
                return false;
            std::string content = page.substr(at, end - at);
            // In a script, an HTML parser that meets this opener can pass over a later closing
            // tag, so the element might not end where the search found it.
            if (content.find("<!--") != std::string::npos)
                return false;
            // Resumes at the closing tag, so that a '<' in the script or style text is not taken
            // for a tag.
            at = end;
        }
    }
    return true;
}
