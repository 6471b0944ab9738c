// A test bed for the interpreter: assembles code with the test assembler
// into code objects, provides a string table, named instance, global and
// local variables, a self instance, test builtins and scripts, and records
// every error report (the runner is put in the mode where a report returns
// instead of ending the process).
#pragma once
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/command_line.h"
#include "core/game_file.h"
#include "core/runner_state.h"
#include "foundation/console.h"
#include "lib/assembler.h"
#include "script/builtin_variables.h"
#include "script/code.h"
#include "script/function_table.h"
#include "objects/instance.h"
#include "script/runtime_error.h"
#include "script/script.h"
#include "script/script_object.h"
#include "script/script_table.h"
#include "script/variable_names.h"
#include "script/vm.h"
#include "script/vm_buffer.h"

#if defined(ZV_SANITIZED) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Defined only in a sanitized build whose toolchain ships the header; otherwise IgnoreLeaks
// compiles to an object with no effect.
#define VMTEST_LSAN 1
#endif

namespace vmtest {

// While alive, allocations are not reported as leaks: a runtime error ends
// the game and leaves the items on the abandoned stack unreleased, and a
// process that exits on a fatal error keeps everything it holds.
struct IgnoreLeaks {
    // LeakSanitizer counts these calls per thread, so guards may nest, but each must be destroyed
    // on the thread that made it.
    explicit IgnoreLeaks(bool on = true) : m_on(on) {
#ifdef VMTEST_LSAN
        if (m_on) __lsan_disable();
#endif
    }
    ~IgnoreLeaks() {
#ifdef VMTEST_LSAN
        if (m_on) __lsan_enable();
#endif
    }
    // A copy would call __lsan_enable a second time for one __lsan_disable.
    IgnoreLeaks(const IgnoreLeaks&) = delete;
    IgnoreLeaks& operator=(const IgnoreLeaks&) = delete;

private:
    bool m_on;
};

// Collects console output.
struct CaptureConsole : tagIConsole {
    std::string text;
    int Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[65536];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        text += buffer;
        return n;
    }
};

// The messages of the reports in a console text: what follows the header's
// blank lines, up to the location line or the closing rule.
inline std::vector<std::string> ReportMessages(const std::string& text) {
    std::vector<std::string> messages;
    size_t at = 0;
    // Each round takes one report. The search resumes at the end of the last message; for a report
    // without an end marker that is text.size(), where the next find fails and ends the loop.
    while ((at = text.find("ERROR!!! :: ", at)) != std::string::npos) {
        size_t start = text.find(":\n\n\n", at);
        if (start == std::string::npos) break;
        start += 4;
        size_t end = text.find("\n####", start);
        size_t location = text.find("\n at ", start);
        // npos is the largest size_t, so a marker that is not found never wins the comparison and
        // the nearest one found becomes the end. With no marker at all the message runs to the end
        // of the text.
        if (location < end) end = location;
        location = text.find("\nat ", start);
        if (location < end) end = location;
        messages.push_back(text.substr(start, end - start));
        at = end == std::string::npos ? text.size() : end;
    }
    return messages;
}

inline std::string Text(const RValue& v) {
    if ((v.kind & KIND_MASK) != VALUE_STRING) return "<not a string>";
    return v.str && v.str->text ? v.str->text : "";
}

// Test builtins: "test_sum" adds its arguments as reals, "test_args" gives
// its argument count, "test_fail" reports a runtime error, "test_concat"
// joins its string arguments.
inline void F_TestSum(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    // Only VALUE_INT32 is read as an integer; other kinds are read through the real member. An
    // int32 2 and a real 1.5 give 3.5.
    for (int i = 0; i < argc; ++i) sum += args[i].kind == VALUE_INT32 ? args[i].i32 : args[i].real;
    RValue_SetReal(result, sum);
}
inline void F_TestArgs(RValue* result, CInstance*, CInstance*, int argc, RValue*) { RValue_SetReal(result, argc); }
inline void F_TestNothing(RValue*, CInstance*, CInstance*, int, RValue*) {}
inline void F_TestSelfId(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    RValue_SetReal(result, self ? self->i_id : -1);
}
inline void F_TestOtherId(RValue* result, CInstance*, CInstance* other, int, RValue*) {
    RValue_SetReal(result, other ? other->i_id : -1);
}

// The interpreter works on process-wide state, so a harness takes that state over for its
// lifetime: the constructor sets it up and the destructor resets or restores it. Keep only one
// alive at a time, since destroying a second one would also clear the string table, scripts and
// variable tables of the first.
class Harness {
public:
    Harness() {
        // The destructor does not take these functions out again, so they are added once per
        // process.
        static bool registered = false;
        if (!registered) {
            registered = true;
            Function_Add("test_sum", F_TestSum, -1);
            Function_Add("test_args", F_TestArgs, -1);
            Function_Add("test_nothing", F_TestNothing, 0);
            Function_Add("test_self_id", F_TestSelfId, 0);
            Function_Add("test_other_id", F_TestOtherId, 0);
        }
        m_savedConsole = MainConsole;
        MainConsole = &console;
        Run_ChildGame = true;  // a report returns instead of ending the process
        Error_FatalShown = false;
        Error_Silent = false;
        Error_DialogsEnabled = false;
        Game_NewCodeFormat = true;
        Game_CollectorOn = false;
        Code_CompiledMode = false;
        Variable_LocalCount = 0;
        CallStack_Head = nullptr;
        Event_CurrentType = 0;
        Event_CurrentObject = -1;
        Event_CurrentNumber = 0;

        Variable_InitTables(16, 16);
        const char* instanceNames[] = {"x", "y", "z", "hp", "arr", "name", "count", "flag"};
        for (int i = 0; i < 8; ++i) {
            Variable_SetName(instanceNames[i], VARIABLE_KIND_INSTANCE, i);
            // Code refers to a variable by VARIABLE_ID_BASE plus its slot: hp is entry 3, so its
            // id is VARIABLE_ID_BASE + 3. InstanceSlot subtracts the base again.
            m_instanceIds[instanceNames[i]] = VARIABLE_ID_BASE + i;
        }
        const char* globalNames[] = {"score", "total", "g_text", "g_arr"};
        for (int i = 0; i < 4; ++i) {
            Variable_SetName(globalNames[i], VARIABLE_KIND_GLOBAL, i);
            // Globals count from 0 again, so score and x share an id and differ only by kind.
            m_globalIds[globalNames[i]] = VARIABLE_ID_BASE + i;
        }
        m_savedGlobal = Global_Object;
        Global_Object = ZVObjectBase_Alloc(16, VALUE_UNSET, true);
        self = NewInstance(100001);
        other = NewInstance(100002);
        RebuildStrings();
    }

    ~Harness() {
        for (CCode* code : m_codes) delete code;
        for (int i = 0; i < Script_Number; ++i) {
            delete Script_Array[i];
            Script_Array[i] = nullptr;
        }
        Script_Resize(0);
        for (CInstance* instance : m_instances) {
            // The id is taken out of the map before the instance is deleted, so the map is not
            // left pointing at freed memory.
            Instance_IdMap.Delete(instance->i_id);
            delete instance;
        }
        WithList_Clear();
        ZVObjectBase_Free(Global_Object, false);
        Global_Object = m_savedGlobal;
        Variable_InitTables(0, 0);
        MainConsole = m_savedConsole;
        Run_ChildGame = false;
        Error_FatalShown = false;
        New_Room = -1;
        // These pointed into m_blob and m_offsets, which are destroyed with the harness.
        GameFile_Data = nullptr;
        GameFile_Size = 0;
        String_Table = nullptr;
        String_Count = 0;
    }

    // The harness owns the instance and deletes it at the end, so a test must not. The id has to
    // be unused, as the destructor removes map entries by id.
    CInstance* NewInstance(int32_t id, int32_t objectIndex = 0) {
        CInstance* instance = new CInstance(id, objectIndex, false, 0.0f, 0.0f);
        Instance_IdMap.Insert(id, instance);
        m_instances.push_back(instance);
        return instance;
    }

    // Assembles source into a new code object named name. A failure fails
    // the test and gives null.
    CCode* Code(const std::string& source, const char* name = "test_code") {
        // Local names belong to one code object, so each call numbers them from the start.
        std::map<std::string, int32_t> locals;
        zvtools::Assembler::Options options;
        options.stringIndex = [this](const std::string& text) { return StringIndex(text); };
        // Gives the id to write into the code. A -1 leaves the use unresolved in out.variables,
        // which fails the test further down.
        options.variableId = [this, &locals](const zvtools::VariableUse& use) -> int32_t {
            switch (use.kind) {
                case zvtools::VarKind::Local: {
                    auto it = locals.find(use.name);
                    if (it != locals.end()) return it->second;
                    // The first use of a name takes the next free slot: i then j get
                    // VARIABLE_ID_BASE and VARIABLE_ID_BASE + 1, and a later i gets the first
                    // again.
                    int32_t id = VARIABLE_ID_BASE + static_cast<int32_t>(locals.size());
                    locals[use.name] = id;
                    return id;
                }
                case zvtools::VarKind::Global: {
                    auto it = m_globalIds.find(use.name);
                    return it != m_globalIds.end() ? it->second : -1;
                }
                case zvtools::VarKind::Builtin:
                    return Variable_BuiltIn_Find(use.name.c_str());
                default: {
                    auto it = m_instanceIds.find(use.name);
                    return it != m_instanceIds.end() ? it->second : -1;
                }
            }
        };
        options.functionIndex = [](const std::string& name) -> int32_t {
            int32_t number = -1;
            return Code_Function_Find(name.c_str(), &number) ? number : -1;
        };
        zvtools::Assembler assembler(options);
        zvtools::AssembledCode out;
        if (!assembler.Assemble(source, &out)) {
            ADD_FAILURE() << "assembly failed:\n" << assembler.ErrorText() << "\n" << source;
            return nullptr;
        }
        // These lists hold the names the callbacks answered with -1. No loader runs here to link
        // them, so such code could not be executed.
        if (!out.variables.empty() || !out.functions.empty()) {
            ADD_FAILURE() << "unresolved names in:\n" << source;
            return nullptr;
        }
        // Assembling may have added strings, and the table must hold them before the code that
        // uses their indices runs.
        RebuildStrings();
        // m_words is a deque because push_back leaves references to its earlier elements valid.
        // The buffer of each code object is built on words.data(), so that storage must stay put
        // while the code exists.
        m_words.push_back(out.words);
        std::vector<uint32_t>& words = m_words.back();
        CCode* code = new CCode();
        code->m_buffer = new VMBuffer(reinterpret_cast<uint8_t*>(words.data()), static_cast<int32_t>(words.size() * 4));
        code->m_name = name;
        // A .locals count wins, even 0; a negative count means none was given, and the distinct
        // local names seen are counted instead.
        code->m_localsCount = out.localsCount >= 0 ? out.localsCount : static_cast<int32_t>(locals.size());
        code->m_argumentCount = static_cast<int32_t>(out.argumentCount);
        code->m_flags = static_cast<int32_t>(out.flags);
        m_codes.push_back(code);
        return code;
    }

    // Runs source on self and other; the result (a number 0 when nothing
    // was returned).
    RValue Run(const std::string& source, CInstance* on = nullptr) {
        RValue result;
        // This value is what the caller sees if the source does not assemble and nothing runs.
        RValue_SetReal(&result, -12345.0);
        CCode* code = Code(source);
        if (code) Code_Execute(on ? on : self, other, code, &result);
        return result;
    }

    // Makes script index hold the code of source.
    void Script(int32_t index, const std::string& source, const char* name = "test_script") {
        if (Script_Number <= index) Script_Resize(index + 1);
        CScript* script = new CScript();
        script->m_name = name;
        script->m_code = Code(source, name);
        // The script owns its code now.
        m_codes.pop_back();
        delete Script_Array[index];
        Script_Array[index] = script;
    }

    std::vector<std::string> Errors() const { return ReportMessages(console.text); }
    void ClearErrors() {
        console.text.clear();
        Error_FatalShown = false;
    }

    // A name outside the constructor's lists makes at() throw std::out_of_range.
    int32_t InstanceId(const char* name) const { return m_instanceIds.at(name); }
    int32_t GlobalId(const char* name) const { return m_globalIds.at(name); }

    RValue* InstanceSlot(CInstance* instance, const char* name) {
        return instance->FindOrAllocSlot(m_instanceIds.at(name) - VARIABLE_ID_BASE);
    }
    RValue* GlobalSlot(const char* name) { return &Global_Object->m_slots[m_globalIds.at(name) - VARIABLE_ID_BASE]; }

    CaptureConsole console;
    CInstance* self = nullptr;
    CInstance* other = nullptr;

private:
    // Strings are only appended, so an index stays valid for code assembled earlier, and equal
    // text shares one index.
    int32_t StringIndex(const std::string& text) {
        for (size_t i = 0; i < m_strings.size(); ++i)
            if (m_strings[i] == text) return static_cast<int32_t>(i);
        m_strings.push_back(text);
        return static_cast<int32_t>(m_strings.size() - 1);
    }

    // The string table as the loaded data holds it: each offset locates a
    // 4-byte length, the text follows it.
    void RebuildStrings() {
        // The first string starts at offset 16. With hi and there the offsets are 16 and 23, as hi
        // takes 4 + 2 + 1 bytes, and the blob ends at 33.
        m_blob.assign(16, 0);
        m_offsets.clear();
        for (const std::string& s : m_strings) {
            m_offsets.push_back(static_cast<uint32_t>(m_blob.size()));
            uint32_t length = static_cast<uint32_t>(s.size());
            m_blob.insert(m_blob.end(), reinterpret_cast<uint8_t*>(&length), reinterpret_cast<uint8_t*>(&length) + 4);
            m_blob.insert(m_blob.end(), s.begin(), s.end());
            m_blob.push_back(0);
        }
        // Set last, because growing the vectors above can move their storage. Pointers taken from
        // an earlier table are invalid after this.
        GameFile_Data = m_blob.data();
        GameFile_Size = static_cast<int>(m_blob.size());
        String_Table = m_offsets.data();
        String_Count = static_cast<int32_t>(m_offsets.size());
    }

    tagIConsole* m_savedConsole = nullptr;
    ZVObjectBase* m_savedGlobal = nullptr;
    std::map<std::string, int32_t> m_instanceIds;
    std::map<std::string, int32_t> m_globalIds;
    std::vector<std::string> m_strings;
    std::vector<uint8_t> m_blob;
    std::vector<uint32_t> m_offsets;
    std::deque<std::vector<uint32_t>> m_words;
    std::vector<CCode*> m_codes;
    std::vector<CInstance*> m_instances;
};

}  // namespace vmtest
