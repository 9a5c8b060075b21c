/*
 * Assembles compiled script files in memory, so that tests can load or dump them without a
 * compiler. cXscCode collects instructions and notes which of them name a label; the names become
 * indices only when Code() runs, so a jump may come before its label. cXscModule::Chunks()
 * serialises the module's fields into chunk payloads, and XscJoin() puts a header before each one.
 * A test can change the chunks between those two steps, or set override fields, to get a file
 * whose counts or sizes disagree with its contents.
 */
#include "xsc_writer.h"

#include <stdexcept>

#include "byte_builder.h"
#include "script/xsc_reader.h"

// ---- code -------------------------------------------------------------------

cXscCode::cXscCode(bool head)
{
    // These four take indices 0 to 3, so the first instruction added after them has index 4.
    if (head)
        op(G0::NOP).op(G0::SRETSTOP).op(G0::NOP).op(G0::SRET);
}

cXscCode& cXscCode::raw(uint8_t group, uint8_t operation, uint32_t operand)
{
    _tScrCod code{};
    code.m_nOperand = operand;
    code.m_nGroup = group;
    code.m_nOp = operation;
    m_code.push_back(code);
    return *this;
}

cXscCode& cXscCode::op(tScrOp operation, uint32_t operand)
{
    return raw(operation.group, operation.op, operand);
}

cXscCode& cXscCode::op(tScrOp operation, const std::string& label)
{
    // Must run before raw() appends, while here() is still the index of this instruction. The
    // operand stays 0 until Code() fills it in.
    m_uses.emplace_back(here(), label);
    return raw(operation.group, operation.op, 0);
}

cXscCode& cXscCode::label(const std::string& name)
{
    // Defining a name again replaces its position, and earlier uses then resolve to the new one as
    // well.
    m_labels[name] = here();
    return *this;
}

int cXscCode::at(const std::string& name) const
{
    const auto found = m_labels.find(name);
    return found == m_labels.end() ? -1 : found->second;
}

// Patches a copy, so more code and labels can be added afterwards and the call repeated. A label
// that was used but never defined throws, here and in Listing() and Chunks().
std::vector<_tScrCod> cXscCode::Code() const
{
    std::vector<_tScrCod> code = m_code;
    for (const auto& use : m_uses)
    {
        const int target = at(use.second);
        if (target < 0)
            throw std::runtime_error("unknown label " + use.second);
        code[size_t(use.first)].m_nOperand = uint32_t(target);
    }
    return code;
}

std::string cXscCode::Listing() const
{
    const std::vector<_tScrCod> code = Code();
    return ScrListCode(code.data(), int(code.size()));
}

// ---- records ----------------------------------------------------------------

namespace {

void Names(cByteBuilder& b, const std::vector<std::string>& names)
{
    // All lengths come first and then all the bytes, with no terminators.
    b.Le32(uint32_t(names.size()));
    for (const std::string& name : names)
        b.Le32(uint32_t(name.size()));
    for (const std::string& name : names)
        b.Raw(name);
}

void Entries(cByteBuilder& b, const std::vector<tXscEntry>& entries)
{
    // Writes no count; the caller must already have put it in its own header, as State() and
    // Class() do.
    for (const tXscEntry& e : entries)
        b.Le32(uint32_t(e.address)).Le32(uint32_t(e.frame)).Le32(uint32_t(e.link));
}

void Function(cByteBuilder& b, const tXscFunction& f)
{
    // A function with a ref is this one word. Otherwise ref is the first of seven words, followed
    // by the name and the parameter types: "Update" with one parameter takes 28 + 6 + 4 = 38
    // bytes.
    b.Le32(uint32_t(f.ref));
    if (f.ref >= 0)
        return;
    b.Le32(f.ret)
        .Le32(uint32_t(f.paramCount >= 0 ? f.paramCount : int64_t(f.params.size())))
        .Le32(uint32_t(f.nameLength >= 0 ? f.nameLength : int64_t(f.name.size())))
        .Le32(uint32_t(f.slot))
        .Le32(uint32_t(f.argSize))
        .Le32(0)
        .Raw(f.name);
    for (uint32_t type : f.params)
        b.Le32(type);
}

void State(cByteBuilder& b, const tXscState& s)
{
    b.Le32(s.type).Le32(uint32_t(s.name.size())).Le32(uint32_t(s.slot)).Le32(0);
    b.Le32(uint32_t(s.functions.size())).Le32(uint32_t(s.table.size())).Le32(uint32_t(s.hooks.size()));
    b.Raw(s.name);
    for (const tXscFunction& f : s.functions)
        Function(b, f);
    Entries(b, s.table);
    Entries(b, s.hooks);
}

void Class(cByteBuilder& b, const tXscClass& c)
{
    uint32_t head[12] = {uint32_t(c.name.size()),
                         uint32_t(c.base.size()),
                         c.objSize,
                         c.baseKind,
                         uint32_t(c.nativeBase),
                         c.nativeFlag,
                         uint32_t(c.variables.size()),
                         uint32_t(c.functions.size()),
                         uint32_t(c.states.size()),
                         uint32_t(c.table.size()),
                         uint32_t(c.hooks.size()),
                         c.flags};
    // Keys index the twelve words above and must be 0 to 11; key 7, for example, changes the
    // function count while the records written stay the same.
    for (const auto& o : c.headerOverride)
        head[o.first] = o.second;
    for (uint32_t word : head)
        b.Le32(word);
    b.Raw(c.name).Raw(c.base);
    // Functions are written before variables, although the head counts variables first.
    for (const tXscFunction& f : c.functions)
        Function(b, f);
    for (const tXscVariable& v : c.variables)
        b.Le32(v.type).Le32(uint32_t(v.name.size())).Le32(uint32_t(v.offset)).Le32(0).Raw(v.name);
    for (const tXscState& s : c.states)
        State(b, s);
    Entries(b, c.table);
    Entries(b, c.hooks);
}

}   // namespace

std::vector<tXscChunk> cXscModule::Chunks() const
{
    std::vector<tXscChunk> chunks;
    const auto add = [&](int id, const cByteBuilder& b) { chunks.push_back(tXscChunk{id, b.Bytes()}); };
    add(SCRCHUNK_INFO, cByteBuilder().U8(1).U8(1));

    cByteBuilder dep;
    Names(dep, deps);
    add(SCRCHUNK_DEP, dep);

    int64_t functions = 0, variables = 0;
    for (const tXscImport& i : imports)
    {
        // Other kinds count only towards the total: kinds 1 and 3 give 2 entries, 1 function and 0
        // variables.
        functions += i.kind == 3;
        variables += i.kind == 4 || i.kind == 8;
    }
    cByteBuilder exp;
    exp.Le32(uint32_t(expTotal >= 0 ? expTotal : int64_t(imports.size())))
        .Le32(uint32_t(expFunctions >= 0 ? expFunctions : functions))
        .Le32(uint32_t(expVariables >= 0 ? expVariables : variables));
    for (const tXscImport& i : imports)
        exp.Le32(0).Le32(0).Le32(uint32_t(i.kind))
            .Le32(uint32_t(i.nameLength >= 0 ? i.nameLength : int64_t(i.name.size())))
            .Le32(i.objSize).Le32(i.flags).Raw(i.name);
    add(SCRCHUNK_EXP, exp);

    add(SCRCHUNK_ID, cByteBuilder());

    cByteBuilder glfnc;
    glfnc.Le32(uint32_t(globals.size()));
    for (const tXscFunction& f : globals)
        Function(glfnc, f);
    add(SCRCHUNK_GLFNC, glfnc);

    cByteBuilder cls;
    cls.Le32(uint32_t(classes.size()));
    for (const tXscClass& c : classes)
        Class(cls, c);
    add(SCRCHUNK_CLS, cls);

    cByteBuilder str;
    Names(str, strings);
    add(SCRCHUNK_STR, str);

    cByteBuilder lnk;
    lnk.Le32(uint32_t(links.size()));
    for (const tXscLink& l : links)
        lnk.Le32(uint32_t(l.id)).Le32(uint32_t(l.file)).Le32(uint32_t(l.name.size())).Raw(l.name);
    add(SCRCHUNK_LNK, lnk);

    const std::vector<_tScrCod> records = code.Code();
    cByteBuilder cod;
    cod.Le32(uint32_t(records.size()));
    // Each record is 8 bytes, the last two zero.
    for (const _tScrCod& r : records)
        cod.Le32(r.m_nOperand).U8(r.m_nGroup).U8(r.m_nOp).U8(0).U8(0);
    add(SCRCHUNK_COD, cod);
    return chunks;
}

std::string cXscModule::Bytes() const
{
    return XscJoin(Chunks());
}

std::string XscJoin(const std::vector<tXscChunk>& chunks)
{
    cByteBuilder b;
    for (const tXscChunk& c : chunks)
    {
        // The size covers the header too, so a 2-byte payload gives 10. A size of 0 or more set on
        // the chunk is written as it stands.
        const uint32_t size = uint32_t(c.size >= 0 ? c.size : int64_t(c.payload.size()) + XSC_CHUNK_HEADER);
        b.Raw(c.signature).U8(uint32_t(c.id)).U8(c.version).Le32(size).Raw(c.payload);
    }
    return b.Bytes();
}

// Returns the first match as a reference into the vector, so adding chunks may invalidate it.
tXscChunk& XscFind(std::vector<tXscChunk>& chunks, int id)
{
    for (tXscChunk& c : chunks)
        if (c.id == id)
            return c;
    throw std::runtime_error("no chunk " + std::to_string(id));
}

void XscPatch32(std::string& bytes, size_t offset, uint32_t value)
{
    // Writes the low byte first: 0x7FFFFFFF becomes FF FF FF 7F. The string never grows; at()
    // throws past its end.
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + size_t(i)) = char((value >> (8 * i)) & 0xFF);
}
