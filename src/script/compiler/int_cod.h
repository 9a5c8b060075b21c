#pragma once
// cIntCod: one intermediate instruction of the script compiler. Code
// generation gives every syntax-tree node a chain of them (through m_pNext);
// the driver numbers the project's whole chain, resolves jump targets and
// call references and writes the final 8-byte instructions.
#include <cstdint>

class cGlDef;

class cIntCod
{
public:
    // An instruction of the machine's instruction set (group and op as the
    // machine defines them); nothing referenced, no file, number 0.
    cIntCod(uint8_t group, uint8_t op, uint32_t operand, cIntCod* next, cIntCod* target);
    virtual ~cIntCod();

    cIntCod(const cIntCod&) = delete;
    cIntCod& operator=(const cIntCod&) = delete;

    // Allocates an instruction through the tracked allocator; a failure is
    // raised through the standard failure path under the name "new_int_cod".
    static cIntCod* New(uint8_t group, uint8_t op, uint32_t operand, cIntCod* next = nullptr,
                        cIntCod* target = nullptr);

    uint32_t m_nOperand;
    uint8_t m_nGroup;
    uint8_t m_nOp;
    cGlDef* m_pDef;        // the script function a call targets (relocation); null
    int32_t m_nFile;       // the source file of a referenced class (relocation); -1
    uint16_t m_nNumber;    // position inside its file's code, set by the numbering step; 0
    cIntCod* m_pNext;      // the following instruction
    cIntCod* m_pTarget;    // where a jump or a case test goes
};
