#pragma once
// The fixture of the code generator tests: sources compiled as the files
// of one project (a.scr, b.scr, ...) through every pass, code generation
// and finishing; the final code as listing text.
#include <string>
#include <vector>

#include "script/compiler/int_cod.h"
#include "script/compiler/tree_pass_util.h"
#include "script/file_info.h"
#include "script/gl_def.h"
#include "script/opcodes.h"
#include "script/scr_scaner.h"
#include "script_compile_fixture.h"

class cCodeGenTest : public cCompileTest
{
protected:
    void TearDown() override
    {
        delete m_pScaner;
        m_pScaner = nullptr;
        cScrScaner::ResetExtraVtb();
        cCompileTest::TearDown();
    }

    // Parses every source as the next file of the project, then runs the
    // passes and the compiler's Compile: 1 when all of it succeeded.
    int Build(const std::vector<std::string>& sources)
    {
        m_nLogStart = LogText().size();
        cStrTable* strings = m_pState->m_parse.m_pStrings;
        for (size_t i = 0; i < sources.size(); ++i)
        {
            const int before = strings->GetCount();
            EXPECT_EQ(m_pState->AddSource(std::string(1, char('a' + i)), sources[i]), 0) << sources[i];
            cFileInfo* file = (*cTreeNod::m_pFiles)[static_cast<int>(i)];
            file->m_nFirstString = before;
            file->m_nStrings = strings->GetCount() - before;
            // The file's own top-level list starts at its program node.
            for (cTreeNod* node = m_pState->Root(); node; node = node->m_pNext)
                if (node->m_nKind == NODE_PROGRAM && node->m_nFile == static_cast<int>(i))
                {
                    file->m_pTree = node;
                    break;
                }
        }
        if (m_pState->Run() != SCR_PASS_OFFSETS)
            return 0;
        m_pScaner = new cScrScaner();
        m_pScaner->m_pRoot = m_pState->Root();
        return m_pScaner->Compile();
    }

    // How many times instruction mnemonic stands in the code of member f of
    // class A of source, built on a fresh compiler that is then released;
    // -1 when the build fails.
    int CountInAf(const std::string& source, const std::string& mnemonic, std::string* code)
    {
        Fresh();
        int count = -1;
        if (Build({source}) == 1)
        {
            *code = Method("A", "f");
            count = 0;
            for (size_t at = code->find(" " + mnemonic); at != std::string::npos; at = code->find(" " + mnemonic, at + 1))
            {
                const size_t end = at + 1 + mnemonic.size();
                count += end == code->size() || (*code)[end] == ' ' || (*code)[end] == '\n';
            }
        }
        else
        {
            *code = Logged();
        }
        delete m_pScaner;
        m_pScaner = nullptr;
        cScrScaner::ResetExtraVtb();
        return count;
    }

    // The final code of one source, or "" when it failed.
    std::string Code(const std::string& source) { return Build({source}) ? Listing() : std::string(); }

    // The whole final code, one instruction a line ("12: 0/51 ENTER").
    std::string Listing(int from = 0, int to = -1) const
    {
        std::string out;
        const int end = to < 0 ? m_pScaner->m_nCodeCount : to;
        for (int i = from; i < end; ++i)
            out += ScrFormatInstruction(i, m_pScaner->m_pCode[i]) + "\n";
        return out;
    }

    // The code of a global function: from its entry to its POPJMP.
    std::string Function(const std::string& name) const
    {
        const int at = cTreeNod::SearchGlFnc(name.c_str());
        if (at < 0)
            return "no function " + name;
        return Range((*cTreeNod::m_pGlFncTable)[at]->m_pCode);
    }
    // The code of the function at entry of a class or state record.
    std::string Entry(const cGlDef* record, int entry) const
    {
        if (!record || !record->m_pFncTable || entry >= record->m_pFncTable->GetCount())
            return "no entry";
        return Range((*record->m_pFncTable)[entry]->m_pCode);
    }
    // The code of a class's member function (by its entry).
    std::string Method(const std::string& className, const std::string& name) const
    {
        const cGlDef* record = m_pState->Class(className);
        const cGlDef* function = m_pState->Fnc(record, name);
        return function ? Entry(record, function->m_nOffset) : "no method " + name;
    }
    // The position an entry of a class's or state's entry list points at.
    int EntryAt(const cGlDef* record, int entry) const
    {
        if (!record || !record->m_pFncTable || entry >= record->m_pFncTable->GetCount())
            return -1;
        return Position((*record->m_pFncTable)[entry]->m_pCode);
    }

    // The listing from code's position to the first POPJMP after it.
    std::string Range(const cIntCod* code) const
    {
        if (!code)
            return "no code";
        const int from = Position(code);
        int to = from;
        while (to < m_pScaner->m_nCodeCount && !(m_pScaner->m_pCode[to].m_nGroup == 0 &&
                                                 m_pScaner->m_pCode[to].m_nOp == G0::POPJMP.op))
            ++to;
        return Listing(from, to + 1 <= m_pScaner->m_nCodeCount ? to + 1 : to);
    }
    // The absolute position of an instruction (its file's first plus its number).
    int Position(const cIntCod* code) const
    {
        const cFileInfo* file = (*cTreeNod::m_pFiles)[code->m_nFile];
        return file->m_nFirstCode + code->m_nNumber;
    }

    cScrScaner* m_pScaner = nullptr;
};
