#pragma once
// Compiling script sources through the compiler's middle passes in the
// tests and the fuzzing harnesses: an export file imported from bytes,
// sources parsed as the files of one project (their top-level lists
// appended in order), then the definition, inheritance, check, size and
// offset passes in the driver's order. Everything goes when it ends.
#include <string>
#include <vector>

#include "core/memory.h"
#include "io/mem_file.h"
#include "script/compiler/scr_error.h"
#include "script/compiler/tree_check.h"
#include "script/compiler/tree_nod.h"
#include "script/file_info.h"
#include "script/gl_def.h"
#include "script/imp_tree.h"
#include "script/scr_scaner.h"
#include "script_parse_support.h"

// What the passes reached: the number of passes that succeeded (5 all).
enum
{
    SCR_PASS_DEFINITIONS = 1,
    SCR_PASS_INHERITANCE,
    SCR_PASS_CHECKS,
    SCR_PASS_SIZES,
    SCR_PASS_OFFSETS,
};

class cCompileState
{
public:
    // files: whether reports name the sources (the file table of the compile).
    explicit cCompileState(bool files = true)
    {
        if (files)
            m_pFiles = snew<cList<cFileInfo*>>(1, 1);
        cTreeNod::m_pFiles = m_pFiles;
        cTreeNod::ResetClassTable();
        cTreeNod::ResetInfTable();
    }
    ~cCompileState()
    {
        m_parse.Clear();
        cTreeNod::DeleteClassTable();
        cTreeNod::DeleteInfTable();
        cTreeNod::m_pFiles = nullptr;
        ScrErrorForgetFiles(m_pFiles);
        if (m_pFiles)
        {
            for (int i = 0; i < m_pFiles->GetCount(); ++i)
                sdelete((*m_pFiles)[i]);
            sdelete(m_pFiles);
        }
        cScrScaner::m_nCurFile = 0;
        cScrScaner::m_nBaseHooks = -1;
    }
    cCompileState(const cCompileState&) = delete;
    cCompileState& operator=(const cCompileState&) = delete;

    // ImportInf over the bytes in memory.
    int Import(const std::string& bytes)
    {
        cMemFile file;
        if (!bytes.empty())
            file.Open(bytes.data(), static_cast<int64_t>(bytes.size()));
        cScrScaner scaner;
        return scaner.ImportInf(&file);
    }

    // Parses text as the next file of the project (its reports name
    // "<name>.scr"); the parser's result, or -1 for a fatal scanner failure.
    int AddSource(const std::string& name, const std::string& text)
    {
        const int index = m_nSources++;
        cScrScaner::m_nCurFile = index;
        if (m_pFiles)
        {
            cFileInfo* info = snew<cFileInfo>();
            info->m_szName = sstrdup(name.c_str());
            info->m_nFile = index;
            m_pFiles->Add(&info);
        }
        const int parsed = m_parse.Parse(text);
        cScrScaner::m_nCurFile = 0;
        return parsed;
    }

    // The passes in the driver's order up to `last`, each stopping the run
    // when it fails: how many succeeded.
    int Run(int last = SCR_PASS_OFFSETS)
    {
        cTreeNod* root = Root();
        if (!root)
            return 0;
        int passed = 0;
        for (int pass = SCR_PASS_DEFINITIONS; pass <= last; ++pass)
        {
            switch (pass)
            {
            case SCR_PASS_DEFINITIONS: m_nResult = cTreeNod::GetDef(root, 0); break;
            case SCR_PASS_INHERITANCE: m_nResult = cTreeNod::GetInheritance(root); break;
            case SCR_PASS_CHECKS:
                m_nResult = cTreeNod::Check(root);
                if (m_nResult >= 0)
                {
                    const int waits = ScrCheckWaits();
                    if (waits < 0)
                        m_nResult = waits;
                }
                break;
            case SCR_PASS_SIZES: m_nResult = cTreeNod::Sizes(); break;
            default: m_nResult = cTreeNod::Offsets(root, 0); break;
            }
            if (m_nResult < 0)
                break;
            ++passed;
        }
        return passed;
    }

    // The hook table of every class and state that has a record (as code
    // generation builds them); how many were built.
    int BuildHooks()
    {
        int built = 0;
        for (cTreeNod* node = Root(); node; node = node->m_pNext)
        {
            if (node->m_nKind != NODE_CLASS || !node->m_pDef)
                continue;
            built += node->InitAutoTable();
            for (cTreeNod* member = node->m_pChild[0]; member; member = member->m_pNext)
                if (member->m_nKind == NODE_STATE && member->m_pDef)
                    built += member->InitAutoTable();
        }
        return built;
    }

    cTreeNod* Root() const { return cScrScaner::m_pParseResult; }
    int Result() const { return m_nResult; }
    int Id(const std::string& name) const { return m_parse.m_pIds->Search(name.c_str()); }

    // The script class record named name; null when none.
    cGlDef* Class(const std::string& name) const
    {
        const int at = cTreeNod::SearchGl(name.c_str());
        return at >= 0 ? (*cTreeNod::ClassTable())[at] : nullptr;
    }
    // The member variable, function or state of a record by name.
    static cGlDef* Member(const cList<cGlDef*>* list, int name)
    {
        for (int i = 0; list && i < list->GetCount(); ++i)
            if ((*list)[i]->m_nName == name)
                return (*list)[i];
        return nullptr;
    }
    cGlDef* Var(const cGlDef* scope, const std::string& name) const
    {
        return scope ? Member(scope->m_pVars, Id(name)) : nullptr;
    }
    cGlDef* Fnc(const cGlDef* scope, const std::string& name) const
    {
        return scope ? Member(scope->m_pFncs, Id(name)) : nullptr;
    }

    // The nth node (0 first) of kind in the whole tree, in walk order
    // (a node, its child lists, then its successors).
    cTreeNod* Find(int kind, int nth = 0) const
    {
        std::vector<cTreeNod*> todo{Root()};
        while (!todo.empty())
        {
            cTreeNod* node = todo.back();
            todo.pop_back();
            if (!node)
                continue;
            if (node->m_nKind == kind && nth-- == 0)
                return node;
            todo.push_back(node->m_pNext);
            for (int i = cTreeNod::CHILDREN - 1; i >= 0; --i)
                todo.push_back(node->m_pChild[i]);
        }
        return nullptr;
    }

    cParseState m_parse;

private:
    cList<cFileInfo*>* m_pFiles = nullptr;
    int m_nSources = 0;
    int m_nResult = 0;
};
