/*
 * Decodes a Direct3D 8 vertex or pixel shader token stream into a list of instructions and refuses
 * what its table and limits do not admit. ParseSm1 builds a parser whose Run checks the version
 * token and walks the stream; Instruction takes one operation at a time, puts its inputs through
 * Source and its result through Destination, then appends it to the output program. Register masks
 * gathered along the way, some in the parser and some in the output, let later instructions be
 * checked against earlier ones. The first failure stores its message and stops the parse, which
 * can leave the output partly filled.
 */
#include "platform/d3d8/sm1_program.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/d3d8/sm1_build.h"

namespace d3d8sim {

namespace {

using namespace sm1;

struct tOpInfo
{
    uint16_t opcode;
    const char* name;
    int sources;   // -1: def (four literals)
    bool vertex, pixel;
    bool texture;  // a pixel program's texture instruction
};

// The source count also fixes how many tokens an instruction occupies, so a wrong count here would
// make the parser read an operand as the next opcode.
const tOpInfo kOps[] = {
    {OP_NOP, "nop", 0, true, true, false},          {OP_MOV, "mov", 1, true, true, false},
    {OP_ADD, "add", 2, true, true, false},          {OP_SUB, "sub", 2, true, true, false},
    {OP_MAD, "mad", 3, true, true, false},          {OP_MUL, "mul", 2, true, true, false},
    {OP_RCP, "rcp", 1, true, false, false},         {OP_RSQ, "rsq", 1, true, false, false},
    {OP_DP3, "dp3", 2, true, true, false},          {OP_DP4, "dp4", 2, true, false, false},
    {OP_MIN, "min", 2, true, false, false},         {OP_MAX, "max", 2, true, false, false},
    {OP_LRP, "lrp", 3, false, true, false},         {OP_TEX, "tex", 0, false, true, true},
    {OP_TEXM3x2PAD, "texm3x2pad", 1, false, true, true}, {OP_TEXM3x2TEX, "texm3x2tex", 1, false, true, true},
    {OP_DEF, "def", -1, true, true, false},
};

const tOpInfo* FindOp(uint32_t opcode)
{
    for (const tOpInfo& op : kOps)
        if (op.opcode == opcode)
            return &op;
    return nullptr;
}

const char* TypeName(uint32_t type, bool pixel)
{
    static const char* const names[] = {"r", "v", "c", "t", "oPos/oFog", "oD", "oT", "type 7"};
    // Vertex address registers and pixel texture registers share one type number, so the program
    // kind decides which letter a message shows.
    return type == REG_TEXTURE && !pixel ? "a" : names[type & 7];
}

class cParser
{
public:
    cParser(const DWORD* tokens, size_t count, bool pixel, uint32_t declared, tSm1Program* out, std::string* error)
        : m_tokens(tokens), m_count(count), m_pixel(pixel), m_declared(declared), m_out(out), m_error(error)
    {
    }

    bool Run();

private:
    // The format positions are 2 and 3 because the implicit this pointer counts as argument 1.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Destination(size_t at, const tOpInfo& op, tSm1Operand* d);
    bool Source(size_t at, const tOpInfo& op, tSm1Operand* s);
    bool Instruction(const tOpInfo& op, DWORD token);

    const DWORD* m_tokens;
    size_t m_count;
    bool m_pixel;
    uint32_t m_declared;
    tSm1Program* m_out;
    std::string* m_error;
    size_t m_at = 0;
    uint32_t m_tempsWritten = 0;   // r registers, and t registers written by arithmetic (pixel)
    // Registers t0-t3 written by arithmetic. They are kept apart from texturesWritten, which
    // records texture instructions only, but either makes a t register readable.
    uint32_t m_textureArithmetic = 0;
    bool m_arithmetic = false;     // pixel: an arithmetic instruction was seen
};

bool cParser::Fail(const char* format, ...)
{
    char text[192];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    *m_error = text;
    // Returning false lets a check store its reason and give up in one return statement.
    return false;
}

bool cParser::Destination(size_t at, const tOpInfo& op, tSm1Operand* d)
{
    DWORD token = m_tokens[at];
    // Parameter tokens must carry the marker bit, and the bits this decoder does not interpret
    // must be clear, so unknown features are refused instead of ignored.
    if (!(token & kParameter) || (token & 0x00E0F800u))
        return Fail("%s at token %zu: destination token 0x%08X not understood", op.name, at, token);
    d->type = static_cast<uint8_t>((token >> 28) & 7);
    uint32_t number = token & 0x7FFu;
    d->mask = static_cast<uint8_t>((token >> 16) & 0xF);
    d->saturate = (token & kSaturate) != 0;
    if ((token >> 24) & 0xF)
        return Fail("%s at token %zu: result shifts are not supported", op.name, at);
    if (d->mask == 0)
        return Fail("%s at token %zu: empty write mask", op.name, at);
    // The limit is the first register number refused, and 0 refuses the whole register type. In
    // pixel arithmetic r1 passes against 2, while r2 fails.
    uint32_t limit = 0;
    if (op.opcode == OP_DEF)
        limit = d->type == REG_CONST ? (m_pixel ? 8 : 96) : 0;
    else if (m_pixel && op.texture)
        limit = d->type == REG_TEXTURE ? 4 : 0;
    else if (m_pixel)
        limit = d->type == REG_TEMP ? 2 : d->type == REG_TEXTURE ? 4 : 0;
    else
        switch (d->type)
        {
        case REG_TEMP: limit = 12; break;
        case REG_RASTOUT: limit = 2; break;
        case REG_ATTROUT: limit = 2; break;
        case REG_TEXCRDOUT: limit = 8; break;
        default: limit = 0; break;
        }
    if (number >= limit)
        return Fail("%s at token %zu: %s%u cannot be written", op.name, at, TypeName(d->type, m_pixel), number);
    d->number = static_cast<uint8_t>(number);
    // Arithmetic results are held to whole colour, colour only or alpha only, the split that
    // co-issued pairs depend on; def and texture instructions skip this test.
    if (m_pixel && op.opcode != OP_DEF && !op.texture && d->mask != 0xF && d->mask != 0x7 && d->mask != 0x8)
        return Fail("%s at token %zu: pixel write masks are .rgba, .rgb and .a", op.name, at);
    if (!m_pixel && d->saturate)
        return Fail("%s at token %zu: saturation in a vertex program", op.name, at);
    return true;
}

bool cParser::Source(size_t at, const tOpInfo& op, tSm1Operand* s)
{
    DWORD token = m_tokens[at];
    if (!(token & kParameter) || (token & 0x0000F800u))
        return Fail("%s at token %zu: source token 0x%08X not understood", op.name, at, token);
    s->type = static_cast<uint8_t>((token >> 28) & 7);
    uint32_t number = token & 0x7FFu;
    s->swizzle = static_cast<uint8_t>((token >> 16) & 0xFF);
    s->modifier = static_cast<uint8_t>((token >> 24) & 0xF);
    // These tests rely on the numeric order of the modifier values: pixel programs take everything
    // up to MOD_X2NEG, vertex programs stop at MOD_NEG.
    if (s->modifier > MOD_X2NEG || (!m_pixel && s->modifier > MOD_NEG))
        return Fail("%s at token %zu: source modifier %u not supported", op.name, at, s->modifier);
    uint32_t limit = 0;
    switch (s->type)
    {
    case REG_TEMP: limit = m_pixel ? 2 : 12; break;
    case REG_INPUT: limit = m_pixel ? 2 : 16; break;
    case REG_CONST: limit = m_pixel ? 8 : 96; break;
    case REG_TEXTURE: limit = m_pixel ? 4 : 0; break;
    default: limit = 0; break;
    }
    if (number >= limit)
        return Fail("%s at token %zu: %s%u cannot be read", op.name, at, TypeName(s->type, m_pixel), number);
    s->number = static_cast<uint8_t>(number);
    const uint32_t bit = 1u << number;
    switch (s->type)
    {
    case REG_TEMP:
        // Writes are tracked per register, not per component, so an earlier write to r0.a alone is
        // enough to let r0 be read.
        if (!(m_tempsWritten & bit))
            return Fail("%s at token %zu: r%u is read before it is written", op.name, at, number);
        m_out->tempsUsed |= bit;
        break;
    case REG_INPUT:
        if (!m_pixel && !(m_declared & bit))
            return Fail("%s at token %zu: v%u is not in the declaration", op.name, at, number);
        m_out->inputsRead |= bit;
        break;
    case REG_CONST:
        // Reading c0 and then c95 gives 1 and then 96. Constants that def sets but no instruction
        // reads do not raise the count.
        if (number + 1 > m_out->constantCount)
            m_out->constantCount = number + 1;
        break;
    case REG_TEXTURE:
        if (!((m_out->texturesWritten | m_textureArithmetic) & bit))
            return Fail("%s at token %zu: t%u is read before a texture instruction wrote it", op.name, at, number);
        break;
    default: break;
    }
    return true;
}

bool cParser::Instruction(const tOpInfo& op, DWORD token)
{
    tSm1Instruction in;
    in.opcode = op.opcode;
    in.coIssue = (token & kCoIssue) != 0;
    in.sources = op.sources < 0 ? 0 : op.sources;
    const size_t start = m_at;
    // Tokens after the opcode: none for nop, a destination and four literals for def, otherwise a
    // destination plus the sources. So mad takes 4 and tex takes 1.
    const size_t params = op.opcode == OP_NOP ? 0 : op.sources < 0 ? 5 : 1 + static_cast<size_t>(op.sources);
    // At least one token must remain after the operands for the end token. A mov at token 1 fills
    // tokens 1 to 3, so the count must be at least 5. This also keeps the operand reads below
    // inside the array.
    if (m_at + 1 + params >= m_count)
        return Fail("%s at token %zu runs past the end token", op.name, start);
    size_t at = m_at + 1;
    m_at += 1 + params;
    // A nop is stepped over but not stored, so the checks on the previous instruction look
    // straight past it.
    if (op.opcode == OP_NOP)
        return true;

    if (in.coIssue)
    {
        // The instruction being joined is the last one stored. It must be pixel arithmetic that is
        // not itself co-issued, so groups never grow beyond two.
        const tSm1Instruction* last = m_out->code.empty() ? nullptr : &m_out->code.back();
        if (!m_pixel || op.texture || op.opcode == OP_DEF || !last || last->coIssue || last->opcode == OP_DEF ||
            last->opcode >= OP_TEX)
            return Fail("%s at token %zu cannot be co-issued", op.name, start);
    }
    if (m_pixel && op.texture && m_arithmetic)
        return Fail("%s at token %zu: texture instructions come before arithmetic", op.name, start);
    if (m_pixel && !m_out->code.empty() && m_out->code.back().opcode == OP_TEXM3x2PAD &&
        op.opcode != OP_TEXM3x2TEX)
        return Fail("%s at token %zu: texm3x2pad must be followed by texm3x2tex", op.name, start);

    // Sources are read before the destination is written.
    for (int k = 0; k < in.sources; k++)
        if (!Source(at + 1 + static_cast<size_t>(k), op, &in.src[k]))
            return false;
    if (!Destination(at, op, &in.dst))
        return false;
    const uint32_t bit = 1u << in.dst.number;

    if (op.opcode == OP_DEF)
    {
        for (int k = 0; k < 4; k++)
        {
            // The token holds the bits of a float, so they are copied and not converted:
            // 0x3F800000 becomes 1.0.
            memcpy(&in.literal[k], &m_tokens[at + 1 + static_cast<size_t>(k)], 4);
            if (!std::isfinite(in.literal[k]))
                return Fail("def at token %zu: c%u is not a finite value", start, in.dst.number);
        }
    }
    else if (m_pixel && op.texture)
    {
        // Each t register may be the target of one texture instruction only; coordinatesRead
        // doubles as the record of those already used.
        if ((m_out->coordinatesRead & bit))
            return Fail("%s at token %zu: t%u has a texture instruction already", op.name, start, in.dst.number);
        if (op.sources == 1)
        {
            const tSm1Operand& s = in.src[0];
            if (s.type != REG_TEXTURE || s.number >= in.dst.number ||
                (s.modifier != MOD_NONE && s.modifier != MOD_SIGN))
                return Fail("%s at token %zu: the source must be an earlier t register, plain or _bx2", op.name,
                            start);
        }
        if (op.opcode == OP_TEXM3x2TEX)
        {
            // The two halves must target neighbouring registers and read the same source: a pad
            // into t1 from t0 has to be completed by a texm3x2tex into t2 from t0.
            const tSm1Instruction* pad = m_out->code.empty() ? nullptr : &m_out->code.back();
            if (!pad || pad->opcode != OP_TEXM3x2PAD || pad->dst.number + 1 != in.dst.number ||
                pad->src[0].number != in.src[0].number)
                return Fail("texm3x2tex at token %zu: no texm3x2pad of t%u on the same source before it", start,
                            in.dst.number - 1u);
        }
        m_out->coordinatesRead |= bit;
        // The pad half uses its coordinates but samples nothing, so its register does not become
        // readable and its stage is not marked as sampled.
        if (op.opcode != OP_TEXM3x2PAD)
        {
            m_out->texturesWritten |= bit;
            m_out->stagesSampled |= bit;
        }
    }
    else
    {
        // From here on a pixel program may not contain further texture instructions. Neither def
        // nor nop reaches this branch, so both may still precede them.
        m_arithmetic = true;
        switch (in.dst.type)
        {
        case REG_TEMP:
            // Marked only after the sources were checked, so an instruction cannot satisfy its own
            // read: add r0, r0, c0 fails unless r0 was written earlier.
            m_tempsWritten |= bit;
            m_out->tempsUsed |= bit;
            break;
        case REG_TEXTURE: m_textureArithmetic |= bit; break;
        case REG_RASTOUT: m_out->outputsWritten |= in.dst.number == 0 ? OUT_POSITION : OUT_FOG; break;
        case REG_ATTROUT: m_out->outputsWritten |= in.dst.number == 0 ? OUT_DIFFUSE : OUT_SPECULAR; break;
        // Each coordinate output has its own bit from bit 8 up, so oT3 sets bit 11.
        case REG_TEXCRDOUT: m_out->outputsWritten |= OUT_TEXTURE0 << in.dst.number; break;
        default: break;
        }
    }
    if (in.coIssue)
    {
        // The new instruction is not stored yet, so back() is still the first of the pair. The
        // halves may come in either order but must not overlap.
        const uint8_t a = m_out->code.back().dst.mask, b = in.dst.mask;
        if (!((a == 0x7 && b == 0x8) || (a == 0x8 && b == 0x7)))
            return Fail("%s at token %zu: a co-issued pair writes .rgb and .a", op.name, start);
    }
    m_out->code.push_back(in);
    return true;
}

bool cParser::Run()
{
    *m_out = tSm1Program();
    m_out->pixel = m_pixel;
    // The shortest stream is a version token and an end token.
    if (m_count < 2)
        return Fail("no end token");
    const DWORD version = m_tokens[0];
    const DWORD kind = m_pixel ? 0xFFFF0000u : 0xFFFE0000u;
    const uint32_t major = (version >> 8) & 0xFF, minor = version & 0xFF;
    // The high half names the program kind and the low bytes the version: 0xFFFF0103 is accepted
    // as pixel 1.3, and 0xFFFE0101 as vertex 1.1.
    if ((version & 0xFFFF0000u) != kind || major != 1 || minor > (m_pixel ? 3u : 1u))
        return Fail("version 0x%08X is not a %s program this device runs", version,
                    m_pixel ? "ps 1.0-1.3" : "vs 1.0-1.1");
    m_out->minor = minor;
    m_at = 1;
    while (m_at < m_count)
    {
        const DWORD token = m_tokens[m_at];
        if (token == kEnd)
            break;
        // Comments are recognised before the opcode checks because their upper bits hold a length.
        // 0x0003FFFE skips four tokens: itself and three of payload.
        if ((token & 0xFFFFu) == kCommentToken)
        {
            m_at += 1 + ((token >> 16) & 0x7FFFu);
            continue;
        }
        // Bit 30, the co-issue flag, is the one upper bit an instruction token may have set.
        if (token & 0xBFFF0000u)
            return Fail("token %zu (0x%08X) is not an instruction", m_at, token);
        const tOpInfo* op = FindOp(token & 0xFFFFu);
        if (!op || !(m_pixel ? op->pixel : op->vertex))
            return Fail("opcode %u at token %zu is not supported in %s programs", token & 0xFFFFu, m_at,
                        m_pixel ? "pixel" : "vertex");
        if (!Instruction(*op, token))
            return false;
    }
    // A comment's length can carry m_at past the array, so the range is tested before the token is
    // read.
    if (m_at >= m_count || m_tokens[m_at] != kEnd)
        return Fail("no end token");
    // Instruction checks a pad when the next one arrives, so a pad in last place has to be caught
    // here.
    if (m_pixel && !m_out->code.empty() && m_out->code.back().opcode == OP_TEXM3x2PAD)
        return Fail("texm3x2pad at the end of the program");
    if (m_pixel && !(m_tempsWritten & 1))
        return Fail("r0 is never written");
    if (!m_pixel && !(m_out->outputsWritten & OUT_POSITION))
        return Fail("oPos is never written");
    return true;
}

}   // namespace

bool ParseSm1(const DWORD* tokens, size_t count, bool pixel, uint32_t declared, tSm1Program* out, std::string* error)
{
    cParser parser(tokens, count, pixel, declared, out, error);
    return parser.Run();
}

}   // namespace d3d8sim
