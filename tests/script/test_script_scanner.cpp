// The script scanner: lexemes and their tokens, line counting, escapes,
// number conversion, the tables it fills, and its fatal failures.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "script_parse_fixture.h"
#include "test_script_support.h"

namespace {

class ScriptScanner : public cParseTest
{
protected:
    // The tokens of text, one word each: id:name, int:value, float:value,
    // str:text, char:code, bool:value, bad:byte, kw:keyword, or the operator.
    std::string Tokens(const std::string& text)
    {
        cScrScaner::m_nLine = 1;
        yy_buffer_state* buffer = leX_scan_bytes(text.data(), static_cast<int>(text.size()));
        std::string out;
        for (int token = leXlex(); token; token = leXlex())
        {
            if (!out.empty())
                out += " ";
            char number[32];
            switch (token)
            {
            case TOK_ID: out += std::string("id:") + cScrScaner::m_pIdTable->GetName(leXlval.nValue); break;
            case TOK_INTCONST: out += "int:" + std::to_string(leXlval.nValue); break;
            case TOK_BOOLCONST: out += "bool:" + std::to_string(leXlval.nValue); break;
            case TOK_CHARCONST: out += "char:" + std::to_string(leXlval.nValue); break;
            case TOK_FLOATCONST:
                snprintf(number, sizeof(number), "float:%g", static_cast<double>(leXlval.fValue));
                out += number;
                break;
            case TOK_STRCONST: out += "str:" + Visible(cScrScaner::m_pStrTable->GetName(leXlval.nValue)); break;
            case TOK_BADCHAR: out += "bad:" + Visible(std::string(leXtext, static_cast<size_t>(leXleng))); break;
            default:
                out += (token >= TOK_EXTENDS && token <= TOK_WHILE ? "kw:" : "") + std::string(leXtext);
            }
        }
        leX_delete_buffer(buffer);
        return out;
    }
    // Bytes outside the printable range as \xNN.
    static std::string Visible(const std::string& text)
    {
        std::string out;
        for (unsigned char c : text)
        {
            char hex[8];
            snprintf(hex, sizeof(hex), c >= 32 && c < 127 ? "%c" : "\\x%02X", c);
            out += hex;
        }
        return out;
    }
};

int s_nFailAbove = 0;
int FailLarge(size_t size)
{
    return size > static_cast<size_t>(s_nFailAbove) ? 1 : 0;
}

}   // namespace

TEST_F(ScriptScanner, Lexemes)
{
    struct tCase
    {
        std::string text;
        const char* tokens;
        int lines;   // the line counter afterwards
    };
    const tCase cases[] = {
        {"a//b\n", "id:a", 2},
        {"a /* x \n ** y *\n */ b", "id:a id:b", 3},
        {"/* never closed\n", "", 2},
        {"x /* a star before the end *", "id:x", 1},
        {"\"abc def\nghi", "bad:\" id:abc id:def id:ghi", 2},   // a string stops at the line's end
        {"\"a\\x4gb\" \"\\x4", "str:a\\x4gb bad:\" bad:\\ id:x4", 1},
        {"\"\\n\\t\\r\\x41\\x6a\\c0\\c3\\c9\\cr\\cp\\co\\q\\\\\\\"\"",
         "str:\\x0A\\x09\\x0DAj\\x02\\x05\\x0E\\x0F\\x10\\x11q\\\"", 1},
        {"\"ok\\cz rest\\n\"", "str:ok\\cz rest\\n", 1},   // a malformed escape stops processing
        {"\"\"", "str:", 1},
        {"0x 0x1F 0XfF 0xFFFFFFFF 007 4294967297", "int:0 id:x int:31 int:255 int:-1 int:7 int:1", 1},
        {"1e5 1e 1.5f 2E+2 3.25e-1 5. .5 -1", "float:100000 int:1 id:e float:1.5 id:f float:200 float:0.325 "
                                               "int:5 . . int:5 - int:1", 1},
        {"1e39 1e999", "float:inf float:inf", 1},
        {"switch$ switch$x switch $", "kw:switch$ kw:switch$ id:x kw:switch bad:$", 1},
        {"tVect2 tVect2x tVect3 _x9 If", "kw:tVect2 id:tVect2x kw:tVect3 id:_x9 id:If", 1},
        {"'A' '\\' ''' 'ab'", "char:65 char:92 char:39 bad:' id:ab bad:'", 1},
        {"true false function or", "bool:1 bool:0 kw:function kw:or", 1},
        {"a::b == ~= != >= <= && || -- ++ << >> <<= >>= += -= *= /= %= &= ^= |=",
         "id:a :: id:b == ~= != >= <= && || -- ++ << >> <<= >>= += -= *= /= %= &= ^= |=", 1},
        {"?[]()+-*/%<>.!:;{},&|^~ =", "? [ ] ( ) + - * / % < > . ! : ; { } , & | ^ ~ =", 1},
        {std::string("x\0y\xC3\xA9@#`\r\n\t\v\f\n", 14), "id:x bad:\\x00 id:y bad:\\xC3 bad:\\xA9 bad:@ bad:# bad:`", 3},
        {std::string("/* a NUL \0 ends it */ z", 23), "id:ends id:it * / id:z", 1},
    };
    for (const tCase& c : cases)
    {
        SCOPED_TRACE(Visible(c.text));
        EXPECT_EQ(Tokens(c.text), c.tokens);
        EXPECT_EQ(cScrScaner::m_nLine, c.lines);
    }
}

TEST_F(ScriptScanner, NamesEnterTheirTables)
{
    EXPECT_EQ(Tokens("b a b \"s\" \"s\" a"), "id:b id:a id:b str:s str:s id:a");
    EXPECT_EQ(cScrScaner::m_pIdTable->GetCount(), 2);   // an identifier once
    EXPECT_EQ(cScrScaner::m_pIdTable->Search("a"), 1);
    EXPECT_EQ(cScrScaner::m_pStrTable->GetCount(), 2);   // every string constant
}

TEST_F(ScriptScanner, EscapesInPlace)
{
    struct tCase
    {
        const char* in;
        const char* out;
    };
    const tCase cases[] = {
        {"plain", "plain"},
        {"a\\nb", "a\nb"},
        {"\\x41\\x7e", "A~"},
        {"\\x4", "\\x4"},
        {"\\x", "\\x"},
        {"\\c", "\\c"},
        {"\\c7\\cx\\n", "\x0b\\cx\\n"},
        {"end\\", "end\\"},
        {"\\'\\\"\\a", "'\"a"},
    };
    for (const tCase& c : cases)
    {
        std::string text = c.in;
        ScrLexEscapes(&text[0]);
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
}

TEST_F(ScriptScanner, FileBuffersGrowForLongTokens)
{
    // Reads of 8192 bytes into a 16384-byte buffer: a 40,000-byte string
    // spans several reads and makes the buffer grow twice.
    const std::string text(40000, 's');
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string source = "a\n\"" + text + "\"\nb";
    fwrite(source.data(), 1, source.size(), file);
    rewind(file);
    cScrScaner::m_nLine = 1;
    yy_buffer_state* buffer = leX_create_buffer(file, SCR_LEX_BUF_SIZE);
    leX_switch_to_buffer(buffer);
    EXPECT_EQ(leXlex(), TOK_ID);
    EXPECT_EQ(leXlex(), TOK_STRCONST);
    EXPECT_EQ(cScrScaner::m_pStrTable->GetName(leXlval.nValue), text);
    EXPECT_EQ(leXlex(), TOK_ID);
    EXPECT_EQ(leXlex(), 0);
    EXPECT_EQ(cScrScaner::m_nLine, 3);
    leX_delete_buffer(buffer);
    fclose(file);
}

TEST_F(ScriptScanner, NoBufferReadsNothing)
{
    // Without a buffer the scanner must not wait on the standard input.
    cScrScaner::m_nLine = 1;
    EXPECT_EQ(leXparse(), 0);
    EXPECT_EQ(ScrTestDump(cScrScaner::m_pParseResult), "PROGRAM@1\n");
}

TEST_F(ScriptScanner, FatalFailuresEndTheCompileNotTheModule)
{
    cTrackMemory memory;
    {
        cParseState state;
        // A read error of the file (a folder opened as a file).
        const std::string dir = MakeTestDir();
        FILE* folder = fopen(dir.c_str(), "r");
        ASSERT_NE(folder, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_EQ(state.ParseFile(folder), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "input in flex scanner failed\n");
        EXPECT_EQ(state.m_abort, "input in flex scanner failed");
        fclose(folder);
        EXPECT_EQ(cScrScaner::m_nSyntaxError, 0);   // the scanner's message is the report

        // The scanner's copy of the bytes cannot be allocated.
        s_nFailAbove = 40000;
        ScrLexSetAllocFailure(&FailLarge);
        testing::internal::CaptureStderr();
        state.Clear();
        EXPECT_EQ(state.Parse("void f() { }" + std::string(50000, ' ')), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "out of dynamic memory in yy_scan_bytes()\n");

        // In the middle of a parse: the file buffer cannot grow for a long
        // identifier; what the parser built so far is freed.
        s_nFailAbove = 20000;
        FILE* file = tmpfile();
        ASSERT_NE(file, nullptr);
        const std::string source = "class A { int x; }\nvoid f() { a = 1; b = c + " + std::string(30000, 'i') + "; }";
        fwrite(source.data(), 1, source.size(), file);
        rewind(file);
        testing::internal::CaptureStderr();
        state.Clear();
        EXPECT_EQ(state.ParseFile(file), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "fatal error - scanner input buffer overflow\n");
        EXPECT_EQ(state.m_abort, "fatal error - scanner input buffer overflow");
        EXPECT_EQ(state.Tree(), nullptr);
        EXPECT_EQ(cScrScaner::m_nSyntaxError, 0);
        ScrLexSetAllocFailure(nullptr);

        // The next parse works, from memory and from the same file.
        state.Clear();
        EXPECT_EQ(state.Parse("void g() { x = 1; }"), 0);
        EXPECT_EQ(ScrTestDump(state.Tree()->m_pNext).substr(0, 10), "FUNCTION@1");
        rewind(file);
        state.Clear();
        EXPECT_EQ(state.ParseFile(file), 0);
        fclose(file);
        state.Clear();
    }
    EXPECT_EQ(memory.Live(), 0);
}
