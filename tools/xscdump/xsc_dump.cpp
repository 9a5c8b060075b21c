/*
 * Turns a compiled script file into text, chunk by chunk, and stops at the first damage. XscDump
 * reads a chunk header, checks its size against the file, and hands the payload to a cDump, whose
 * record methods read fields in file order and print them as indented lines. A failure adds a line
 * starting with "! " and travels up as 0, so the text gathered before it is kept. Counts and
 * lengths come from the file, so most are checked against the bytes left before memory is reserved
 * or a loop starts.
 */
#include "xsc_dump.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/guard.h"
#include "core/strings.h"
#include "io/file.h"
#include "script/opcodes.h"
#include "script/xsc_reader.h"

namespace {

// Prints the records of one chunk. It holds references only, so the reader and the output string
// must outlive it. Record methods return 1 when the record was read whole and 0 otherwise, and
// callers pass a 0 straight on.
class cDump
{
public:
    cDump(cXscReader& in, std::string& out) : m_in(in), m_out(out) {}

    // The format attribute counts the hidden this as argument 1, hence 3 and 4.
    void Line(int indent, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        // Text beyond 511 characters is cut, which can happen with a long name or with some fifty
        // parameters at 11 characters each. The newline is added afterwards, so a cut line still
        // ends properly.
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        m_out.append(size_t(indent) * 2, ' ');
        m_out += text;
        m_out += '\n';
    }

    int Words(uint32_t* words, int n)
    {
        for (int i = 0; i < n; ++i)
            if (!m_in.U32(words[i]))
                return Fail("the chunk ends inside a record");
        return 1;
    }
    // A name of length bytes, printable, quoted.
    int Text(uint32_t length, std::string& text)
    {
        // Checked before the vector is made, so a damaged length such as 0xFFFFFFFF is reported
        // and does not ask for 4 GB.
        if (!m_in.Need(length))
            return Fail("a name of %u bytes is longer than the chunk", length);
        std::vector<char> bytes(length);
        if (length && !m_in.Bytes(bytes.data(), length))
            return Fail("the file ends inside a name");
        text = "\"";
        for (char c : bytes)
        {
            const unsigned char u = static_cast<unsigned char>(c);
            char escaped[8];
            // Quotes and backslashes are escaped as well, so the closing quote cannot be mistaken
            // and the text stays on one line: a newline byte becomes \x0A.
            if (u >= 32 && u < 127 && c != '"' && c != '\\')
                text += c;
            else
            {
                snprintf(escaped, sizeof(escaped), "\\x%02X", u);
                text += escaped;
            }
        }
        text += '"';
        return 1;
    }
    // Always returns 0, so that a caller can report and give up in one return statement.
    int Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        m_out += "! ";
        m_out += text;
        m_out += '\n';
        return 0;
    }

    // The layout is a count, then all the lengths, then all the texts, so the lengths have to be
    // kept until the texts are reached.
    int Names(int indent, const char* what)
    {
        int32_t count;
        if (!m_in.I32(count))
            return Fail("no count");
        Line(indent, "%s %d", what, count);
        // A negative count is printed as it stands and treated like an empty list.
        if (count <= 0)
            return 1;
        // The product is taken in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32
        // bits and pass the test.
        if (!m_in.Need(int64_t(count) * 4))
            return Fail("%d lengths do not fit the chunk", count);
        std::vector<uint32_t> lengths(size_t(count), 0);
        for (uint32_t& length : lengths)
            if (!m_in.U32(length))
                return Fail("the chunk ends inside the lengths");
        for (int i = 0; i < count; ++i)
        {
            std::string text;
            if (!Text(lengths[size_t(i)], text))
                return 0;
            Line(indent + 1, "%d %s", i, text.c_str());
        }
        return 1;
    }

    int Function(int indent)
    {
        int32_t ref;
        if (!m_in.I32(ref))
            return Fail("the chunk ends inside a function");
        // A value of 0 or more refers to a class function and is the whole record. A negative one
        // is followed by the full description.
        if (ref >= 0)
        {
            Line(indent, "function = class function %d", ref);
            return 1;
        }
        // h[0] is the return type, h[1] the parameter count, h[2] the name's length, h[3] the slot
        // and h[4] the args value. h[5] is read to keep the position right but is not printed.
        uint32_t h[6];
        std::string name;
        if (!Words(h, 6) || !Text(h[2], name))
            return 0;
        std::string params;
        if (!m_in.Need(int64_t(h[1]) * 4))
            return Fail("%u parameters do not fit the chunk", h[1]);
        for (uint32_t i = 0; i < h[1]; ++i)
        {
            uint32_t type;
            if (!m_in.U32(type))
                return 0;
            char word[16];
            snprintf(word, sizeof(word), " 0x%08X", type);
            params += word;
        }
        Line(indent, "function %s slot %d ret 0x%08X args %d params %u%s", name.c_str(), int32_t(h[3]), h[0],
             int32_t(h[4]), h[1], params.c_str());
        return 1;
    }

    int Entries(int indent, const char* what, uint32_t count)
    {
        if (!m_in.Need(int64_t(count) * XSC_TABLE_ENTRY))
            return Fail("%u %s entries do not fit the chunk", count, what);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t e[3];
            if (!Words(e, 3))
                return 0;
            Line(indent, "%s %u: %d %d %d", what, i, int32_t(e[0]), int32_t(e[1]), int32_t(e[2]));
        }
        return 1;
    }

    int State(int indent)
    {
        uint32_t h[7];
        std::string name;
        // The || chain fixes the reading order: the seven words first, then the name, whose length
        // is h[1]. h[3] is read but not printed.
        if (!Words(h, 7) || !Text(h[1], name))
            return 0;
        Line(indent, "state %s type %u slot %d functions %u table %u hooks %u", name.c_str(), h[0], int32_t(h[2]), h[4],
             h[5], h[6]);
        // Four bytes is the least a function can take, its leading reference alone. This only
        // rejects impossible counts; longer records are checked as they are read.
        if (!m_in.Need(int64_t(h[4]) * 4))
            return Fail("%u functions do not fit the chunk", h[4]);
        for (uint32_t i = 0; i < h[4]; ++i)
            if (!Function(indent + 1))
                return 0;
        // Entries come before hooks in the file, and && keeps that order and skips the hooks after
        // a failure.
        return Entries(indent + 1, "entry", h[5]) && Entries(indent + 1, "hook", h[6]);
    }

    int Class(int indent)
    {
        // The header holds the counts for what follows, but not in the order of the data:
        // functions (h[7]), variables (h[6]), states (h[8]), entries (h[9]), hooks (h[10]). The
        // loops below must keep the order of the data.
        uint32_t h[12];
        std::string name, base;
        if (!Words(h, 12) || !Text(h[0], name) || !Text(h[1], base))
            return 0;
        Line(indent, "class %s base %s size %u basekind %u native %d/%u flags 0x%X", name.c_str(), base.c_str(), h[2],
             h[3] & 0xFF, int32_t(h[4]), h[5] & 0xFF, h[11]);
        // A lower bound for functions, variables and states together, summed in 64 bits. The two
        // tables at the end are checked by Entries.
        if (!m_in.Need(int64_t(h[7]) * 4 + int64_t(h[6]) * XSC_VAR_RECORD + int64_t(h[8]) * XSC_STA_RECORD))
            return Fail("the class's counts do not fit the chunk");
        for (uint32_t i = 0; i < h[7]; ++i)
            if (!Function(indent + 1))
                return 0;
        for (uint32_t i = 0; i < h[6]; ++i)
        {
            // v[1] is the length of the name that follows the four words; v[3] is read but not
            // printed.
            uint32_t v[4];
            std::string variable;
            if (!Words(v, 4) || !Text(v[1], variable))
                return 0;
            Line(indent + 1, "variable %s type 0x%08X offset %d", variable.c_str(), v[0], int32_t(v[2]));
        }
        for (uint32_t i = 0; i < h[8]; ++i)
            if (!State(indent + 1))
                return 0;
        return Entries(indent + 1, "entry", h[9]) && Entries(indent + 1, "hook", h[10]);
    }

    // Prints a count and calls the given record method that many times. The count is not checked
    // beforehand: one that is too large ends at the first record that cannot be read, and a
    // negative one runs no loop.
    int Counted(int indent, const char* what, int (cDump::*record)(int))
    {
        int32_t count;
        if (!m_in.I32(count))
            return Fail("no count");
        Line(indent, "%s %d", what, count);
        for (int32_t i = 0; i < count; ++i)
            if (!(this->*record)(indent + 1))
                return 0;
        return 1;
    }

    int Imports(int indent)
    {
        uint32_t h[3];
        if (!Words(h, 3))
            return 0;
        Line(indent, "entries %u functions %u variables %u", h[0], h[1], h[2]);
        if (!m_in.Need(int64_t(h[0]) * XSC_EXP_RECORD))
            return Fail("%u entries do not fit the chunk", h[0]);
        // Only h[0] drives the loop; the function and variable numbers are just printed. In each
        // record r[3] is the name's length, and r[0] and r[1] are left out of the text.
        for (uint32_t i = 0; i < h[0]; ++i)
        {
            uint32_t r[6];
            std::string name;
            if (!Words(r, 6) || !Text(r[3], name))
                return 0;
            Line(indent + 1, "import kind %d %s size %u flags 0x%X", int32_t(r[2]), name.c_str(), r[4], r[5]);
        }
        return 1;
    }

    // The two bytes of the information chunk.
    int Info(int indent)
    {
        uint8_t b[2];
        if (!m_in.Bytes(b, 2))
            return Fail("the chunk ends inside its two bytes");
        Line(indent, "%u %u", b[0], b[1]);
        return 1;
    }

    int Links(int indent)
    {
        int32_t count;
        if (!m_in.I32(count))
            return Fail("no count");
        Line(indent, "links %d", count);
        for (int32_t i = 0; i < count; ++i)
        {
            uint32_t h[3];
            std::string name;
            if (!Words(h, 3) || !Text(h[2], name))
                return 0;
            Line(indent + 1, "link %d file %d %s", int32_t(h[0]), int32_t(h[1]), name.c_str());
        }
        return 1;
    }

    int Code(int indent)
    {
        int32_t count;
        if (!m_in.I32(count))
            return Fail("no count");
        Line(indent, "instructions %d", count);
        if (count <= 0)
            return 1;
        if (!m_in.Need(int64_t(count) * XSC_CODE_RECORD))
            return Fail("%d instructions do not fit the chunk", count);
        std::vector<_tScrCod> code(static_cast<size_t>(count));
        for (_tScrCod& c : code)
        {
            uint8_t b[8];
            if (!m_in.Bytes(b, 8))
                return Fail("the file ends inside the code");
            // The operand is put together from its lowest byte up, so the result does not depend
            // on the host's byte order: 34 12 00 00 gives 0x1234. Bytes 6 and 7 are read but
            // dropped, and the pad is set to 0 instead.
            c.m_nOperand = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
            c.m_nGroup = b[4];
            c.m_nOp = b[5];
            c.m_nPad[0] = c.m_nPad[1] = 0;
        }
        m_out += ScrListCode(code.data(), count);
        return 1;
    }

private:
    cXscReader& m_in;
    std::string& m_out;
};

}   // namespace

// Returns 1 when the chunks run cleanly to the end of the file, which includes a file with no
// chunks, and 0 at the first damage. The text is appended to out, which is not cleared.
int XscDump(cFile* file, std::string& out)
{
    GUARD_BEGIN("XscDump");
    for (;;)
    {
        const int64_t at = file->GetPos();
        tXscChunkHeader header;
        const int got = XscReadChunkHeader(file, header);
        if (got == 0)
            return 1;
        // The chunk's own reader cannot exist until its size has been checked. Line and Fail never
        // touch the reader, so an empty one serves for the header messages.
        cXscReader none(file, 0);
        cDump head(none, out);
        if (got < 0)
            return head.Fail("the file ends inside a chunk header at %" PRId64, at);
        const char* name = XscChunkName(header.m_nId);
        // A wrong signature or version is only noted in the line and does not count as damage
        // here; an id without a name shows as "?".
        head.Line(0, "chunk %d %s size %u at %" PRId64 "%s", header.m_nId, name ? name : "?", header.m_nSize, at,
                  header.m_aSig[0] == 'J' && header.m_aSig[1] == 'Q' && header.m_nVersion == 1 ? "" : " (bad signature)");
        // The stored size includes the header, which has already been read, so a size smaller than
        // the header gives a negative payload and is refused.
        const int64_t payload = int64_t(header.m_nSize) - XSC_CHUNK_HEADER;
        if (payload < 0 || payload > file->GetSize() - file->GetPos())
            return head.Fail("chunk size %u does not fit the file", header.m_nSize);
        const int64_t end = file->GetPos() + payload;
        cXscReader in(file, payload);
        cDump dump(in, out);
        int read = 1;
        switch (header.m_nId)
        {
        case SCRCHUNK_INFO: read = dump.Info(1); break;
        case SCRCHUNK_DEP: read = dump.Names(1, "names"); break;
        case SCRCHUNK_EXP: read = dump.Imports(1); break;
        case SCRCHUNK_GLFNC: read = dump.Counted(1, "functions", &cDump::Function); break;
        case SCRCHUNK_CLS: read = dump.Counted(1, "classes", &cDump::Class); break;
        case SCRCHUNK_STR: read = dump.Names(1, "strings"); break;
        case SCRCHUNK_CLSINF: read = dump.Names(1, "classes"); break;
        case SCRCHUNK_LNK: read = dump.Links(1); break;
        case SCRCHUNK_COD: read = dump.Code(1); break;
        // An unknown id leaves read at 1, so its payload is reported below as not read and the
        // dump goes on.
        default: break;
        }
        if (!read)
            return 0;
        if (in.Left() > 0)
            dump.Line(1, "%" PRId64 " bytes not read", in.Left());
        // Goes to the end given by the header, wherever the record methods stopped, so unread
        // bytes are not taken for the next chunk header.
        file->Seek(end, 0);
    }
    GUARD_END;
}
