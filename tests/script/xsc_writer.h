#pragma once
// Test assembler and ".xsc" writer: builds script code with labels, and
// whole compiled modules (imports, global functions, classes with their
// states, virtual and hook tables, strings, links, code) in the byte
// layout the compiler writes, for the loader's tests, seeds and benchmarks.
//
//   cXscModule m;
//   m.code.op(G0::ENTER).op(G0::JMP, "end").label("end").op(G0::RET);
//   m.strings = {"hello"};
//   std::string file = m.Bytes();
//
// Malformed files: Chunks() gives the module's chunks as records whose id,
// size, signature and payload a test may change before XscJoin writes them;
// the record structs take wrong lengths and counts through their override
// fields. Listing() prints code in the text form of golden files.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "script/opcodes.h"
#include "script/script_types.h"

// Code of one module. With a head, positions 0 to 3 hold the fixed
// NOP, SRETSTOP, NOP, SRET (the first module of every compile has it).
class cXscCode
{
public:
    explicit cXscCode(bool head = true);

    cXscCode& op(tScrOp operation, uint32_t operand = 0);
    // A jump (or any operation) whose operand is a label's position.
    cXscCode& op(tScrOp operation, const std::string& label);
    // A record with any group and operation code (for unknown codes).
    cXscCode& raw(uint8_t group, uint8_t operation, uint32_t operand = 0);
    // Names the position of the next instruction.
    cXscCode& label(const std::string& name);
    int here() const { return int(m_code.size()); }
    // A label's position (after its definition); -1 when unknown.
    int at(const std::string& name) const;

    // The records with every label operand filled in; an unknown label
    // throws std::runtime_error.
    std::vector<_tScrCod> Code() const;
    std::string Listing() const;

private:
    std::vector<_tScrCod> m_code;
    std::map<std::string, int> m_labels;
    std::vector<std::pair<int, std::string>> m_uses;
};

// A 12-byte table entry {address, frame words, link id}.
struct tXscEntry
{
    int32_t address;
    int32_t frame;
    int32_t link;
};

struct tXscFunction
{
    tXscFunction(std::string n = "", int32_t s = 0) : name(std::move(n)), slot(s) {}
    std::string name;
    int32_t slot = 0;                    // table slot, or a global's entry position
    uint32_t ret = SCR_TYPE_VOID;
    std::vector<uint32_t> params;
    int32_t argSize = 0;
    int32_t ref = -1;                    // >= 0: a state's reference to class function ref
    int64_t nameLength = -1;             // written instead of the name's length when >= 0
    int64_t paramCount = -1;             // written instead of params.size() when >= 0
};

struct tXscVariable
{
    tXscVariable(std::string n = "", int32_t o = 8) : name(std::move(n)), offset(o) {}
    std::string name;
    int32_t offset = 8;
    uint32_t type = SCR_TYPE_INT;
};

struct tXscState
{
    tXscState(std::string n = "") : name(std::move(n)) {}
    std::string name;
    std::vector<tXscFunction> functions;
    std::vector<tXscEntry> table;
    std::vector<tXscEntry> hooks;
    uint32_t type = 0;
    int32_t slot = 0;
};

struct tXscClass
{
    tXscClass(std::string n = "", std::string b = "") : name(std::move(n)), base(std::move(b)) {}
    std::string name;
    std::string base;                    // a script base class's name
    std::vector<tXscFunction> functions;
    std::vector<tXscVariable> variables;
    std::vector<tXscState> states;
    std::vector<tXscEntry> table;        // the virtual table
    std::vector<tXscEntry> hooks;
    uint32_t objSize = 8;
    uint8_t baseKind = 1;                // 1 none, 2 script, 3 native
    int32_t nativeBase = -1;
    uint8_t nativeFlag = 0;
    uint32_t flags = 0;
    // Header words written instead of the real ones: 0 name length, 1 base
    // length, 6 variables, 7 functions, 8 states, 9 table, 10 hooks.
    std::map<int, uint32_t> headerOverride;
};

// One imported-names record (kinds: 1 class, 3 static function, 4 static
// variable, 8 constant).
struct tXscImport
{
    tXscImport(int32_t k, std::string n) : kind(k), name(std::move(n)) {}
    int32_t kind;
    std::string name;
    uint32_t objSize = 0;
    uint32_t flags = 0;
    int64_t nameLength = -1;
};

struct tXscLink
{
    tXscLink(int32_t i, std::string n, int32_t f = 0) : id(i), name(std::move(n)), file(f) {}
    int32_t id;
    std::string name;
    int32_t file = 0;
};

// One chunk as written: "JQ", id, version, size (header included; the real
// size unless size >= 0), payload.
struct tXscChunk
{
    int id;
    std::string payload;
    int64_t size = -1;
    uint8_t version = 1;
    std::string signature = "JQ";
};

class cXscModule
{
public:
    explicit cXscModule(bool head = true) : code(head) {}

    std::vector<std::string> deps;
    std::vector<tXscImport> imports;     // written in this order
    // The counts the EXP chunk states (from the kinds when -1).
    int64_t expTotal = -1, expFunctions = -1, expVariables = -1;
    std::vector<tXscFunction> globals;
    std::vector<tXscClass> classes;
    std::vector<std::string> strings;
    std::vector<tXscLink> links;
    cXscCode code;

    // INFO, DEP, EXP, ID, GLFNC, CLS, STR, LNK, COD.
    std::vector<tXscChunk> Chunks() const;
    std::string Bytes() const;
};

std::string XscJoin(const std::vector<tXscChunk>& chunks);
// The chunk of that id in a list; throws when there is none.
tXscChunk& XscFind(std::vector<tXscChunk>& chunks, int id);
// Overwrites the little-endian word at offset of bytes.
void XscPatch32(std::string& bytes, size_t offset, uint32_t value);
