// "CODE", "VARI" and "FUNC": the bytecode and the chains through which the
// loader writes variable ids and function indices into it.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "lib/bytecode.h"
#include "lib/game_chunks.h"

namespace zvtools {

namespace {

// Scope written in a new-layout "VARI" record for each kind of variable.
int32_t RecordScope(VarKind kind) {
    switch (kind) {
    case VarKind::Instance: return -1;
    case VarKind::Global: return -5;
    case VarKind::Local: return -7;
    case VarKind::Builtin: return -6;
    }
    return -1;
}

// Hands out instance and global slots: fixed ones first, then the lowest free.
class SlotTable {
public:
    // Repeating the same name and id is accepted; one name with two ids, or one id for two names,
    // is an error. All fixed ids must be entered before the first Get, which could otherwise hand
    // out a number that is declared later.
    bool Fix(const std::string& name, int32_t id, std::string* error) {
        auto it = ids_.find(name);
        if (it != ids_.end() && it->second != id) {
            *error = "variable '" + name + "' is declared twice with different ids";
            return false;
        }
        for (const auto& e : ids_) {
            if (e.second == id && e.first != name) {
                *error = "variables '" + e.first + "' and '" + name + "' both have id " + std::to_string(id);
                return false;
            }
        }
        ids_[name] = id;
        used_.insert(id);
        return true;
    }
    // A known name keeps its id. With ids 0 and 2 fixed, the next three new names get 1, 3 and 4.
    int32_t Get(const std::string& name) {
        auto it = ids_.find(name);
        if (it != ids_.end()) return it->second;
        while (used_.count(next_)) ++next_;
        ids_[name] = next_;
        used_.insert(next_);
        return next_;
    }
    // The highest id plus one, not the number of names: ids 0 and 5 alone give 6.
    uint32_t Count() const { return used_.empty() ? 0 : static_cast<uint32_t>(*used_.rbegin() + 1); }

private:
    std::map<std::string, int32_t> ids_;
    std::set<int32_t> used_;
    int32_t next_ = 0;
};

// Collects records in the order they are first met.
class RecordSet {
public:
    explicit RecordSet(std::vector<LinkRecord>* out) : out_(out) {}
    // On a hit the stored record is returned and the other arguments are ignored. The reference
    // holds only until the next new record, because the vector may move its elements; the index
    // therefore keeps positions.
    LinkRecord& Get(const std::string& key, const std::string& name, int32_t scope, int32_t id) {
        auto it = index_.find(key);
        if (it != index_.end()) return (*out_)[it->second];
        index_[key] = out_->size();
        LinkRecord r;
        r.name = name;
        r.scope = scope;
        r.id = id;
        out_->push_back(r);
        return out_->back();
    }

private:
    std::vector<LinkRecord>* out_;
    std::map<std::string, size_t> index_;
};

// The entry's own count wins, then the count from the assembly, then the number of named locals. A
// shared entry takes the last two from its parent, whose index must already have been checked.
int LocalsOf(const CodeModel& model, size_t i) {
    const CodeEntry& e = model.entries[i];
    if (e.localsCount >= 0) return e.localsCount;
    const CodeEntry& owner = e.parent >= 0 ? model.entries[static_cast<size_t>(e.parent)] : e;
    if (owner.code.localsCount >= 0) return owner.code.localsCount;
    return static_cast<int>(owner.code.locals.size());
}

bool WriteWords(const AssembledCode& code, bool oldLayout, const std::string& name, ChunkBuilder& body,
                std::string* error) {
    // A copy is changed, so the assembled code stays in the current numbering. Each word is
    // replaced by one word, which keeps lengths and reference positions the same in both layouts.
    std::vector<uint32_t> words = code.words;
    if (oldLayout) {
        // Only instruction words are converted; an operand run through the same mapping would be
        // corrupted. An add, 0x0c in the top byte, becomes 0x08.
        for (size_t i : code.instructions) {
            uint32_t old;
            if (!ToOldOpcode(words[i], &old)) {
                char buf[16];
                snprintf(buf, sizeof buf, "%08x", words[i]);
                *error = "code '" + name + "': instruction " + buf + " at byte " + std::to_string(i * 4) +
                         " has no form in the old code layout";
                return false;
            }
            words[i] = old;
        }
    }
    for (uint32_t w : words) body.U32(w);
    return true;
}

// The global form InstanceChain: every push and store (not a delete, whose
// answer differs by scope) of a name through scope -5 goes through -11
// instead, and the name becomes an instance variable. Names declared to the
// writer as globals keep their form.
void ReadGlobalsThroughTheChain(CodeModel& model) {
    std::set<std::string> declaredGlobals;
    for (const DeclaredVariable& d : model.declared)
        if (d.kind == VarKind::Global) declaredGlobals.insert(d.name);
    for (CodeEntry& e : model.entries) {
        for (VariableUse& use : e.code.variables) {
            if (use.scope != -5 || use.kind != VarKind::Global || declaredGlobals.count(use.name)) continue;
            uint32_t& word = e.code.words[use.wordIndex];
            const uint32_t opcode = (word >> 24) & 0x1f;
            // Only the low five bits of the opcode are compared, so the top bytes 0xc0 and 0x80
            // both count as a push here.
            const bool push = opcode == (kOpPush & 0x1f) && ((word >> 16) & 0xf) == kTypeVariable;
            const bool store = opcode == (kOpPop & 0x1f) && ((word >> 20) & 0xf) != kTypeDelete;
            if (!push && !store) continue;
            word = (word & 0xffff0000u) | 0xfff5u;  // scope -11
            use.scope = -11;
            // The kind must change along with the word, because records are chosen by kind. A name
            // that is both pushed and deleted through -5 ends up with an instance record and a
            // global one in the new layout.
            use.kind = VarKind::Instance;
        }
    }
}

bool BuildCode(const CodeModel& model, BuildContext& ctx, ChunkBuilder& body, std::string* error);

}  // namespace

bool CodeChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string* error) {
    if (model.globalForm == GlobalForm::GlobalRecords) return BuildCode(model, ctx, body, error);
    // The rewrite works on a copy, so the chunk's own model keeps its global uses and can be built
    // again.
    CodeModel rewritten = model;
    ReadGlobalsThroughTheChain(rewritten);
    return BuildCode(rewritten, ctx, body, error);
}

namespace {

bool BuildCode(const CodeModel& model, BuildContext& ctx, ChunkBuilder& body, std::string* error) {
    const bool newLayout = ctx.NewCodeLayout();
    const size_t n = model.entries.size();
    // Parents are checked before anything is written, since later steps index with them unchecked.
    // A parent must have its own bytecode, so sharing goes one level deep.
    for (size_t i = 0; i < n; ++i) {
        const CodeEntry& e = model.entries[i];
        if (e.parent < 0) continue;
        if (!newLayout) {
            *error = "code '" + e.name + "' shares bytecode, which only the new code layout can express";
            return false;
        }
        if (static_cast<size_t>(e.parent) >= n || model.entries[static_cast<size_t>(e.parent)].parent >= 0) {
            *error = "code '" + e.name + "' must lie in an entry that has bytecode of its own";
            return false;
        }
    }

    body.U32(static_cast<uint32_t>(n));
    std::vector<size_t> slots;
    for (size_t i = 0; i < n; ++i) slots.push_back(body.Reserve32());
    std::vector<uint32_t> block(n, 0);  // body position of each entry's own bytecode
    ctx.codePlacements.assign(n, CodePlacement());

    if (newLayout) {
        // The bytecode blocks first, then the entries that point back at them.
        for (size_t i = 0; i < n; ++i) {
            if (model.entries[i].parent >= 0) continue;
            block[i] = static_cast<uint32_t>(body.Size());
            if (!WriteWords(model.entries[i].code, false, model.entries[i].name, body, error)) return false;
        }
        for (size_t i = 0; i < n; ++i) {
            const CodeEntry& e = model.entries[i];
            // A shared entry reports the length of its parent's whole block, not what remains
            // after its start offset.
            const size_t owner = e.parent >= 0 ? static_cast<size_t>(e.parent) : i;
            const uint32_t length = static_cast<uint32_t>(model.entries[owner].code.ByteSize());
            const int locals = LocalsOf(model, i);
            // The limits are those of the packed fields: 16 bits for locals, 13 for the argument
            // count and 3 for the flags. Two arguments with flags 4 pack to 0x8002.
            if (locals > 0xffff || e.argumentCount > 0x1fff || e.flags > 7) {
                *error = "code '" + e.name + "': locals, argument count or flags do not fit their fields";
                return false;
            }
            const size_t entry = body.Size();
            body.OffsetAt(slots[i], entry);
            body.StringRef(e.name);
            body.U32(length);
            body.U16(static_cast<uint16_t>(locals));
            body.U16(static_cast<uint16_t>(e.argumentCount | (e.flags << 13)));
            // The distance from this word, 12 bytes into the entry, to the bytecode. It is
            // negative because the blocks come first: a single entry with 8 bytes of code has its
            // block at 8 and its record at 16, giving 8 - 28 = -20. The 64-bit operands keep the
            // subtraction from wrapping.
            body.I32(static_cast<int32_t>(static_cast<int64_t>(block[owner]) - static_cast<int64_t>(entry + 12)));
            body.U32(e.parent >= 0 ? e.startOffset : 0);
            ctx.codePlacements[i] = {e.name, static_cast<uint32_t>(entry), block[owner], length,
                                     e.parent >= 0 ? e.startOffset : 0};
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const CodeEntry& e = model.entries[i];
            const size_t entry = body.Size();
            body.OffsetAt(slots[i], entry);
            body.StringRef(e.name);
            body.U32(static_cast<uint32_t>(e.code.ByteSize()));
            // The bytecode follows the name and length directly, so it starts 8 bytes into the
            // entry and needs no pointer.
            block[i] = static_cast<uint32_t>(body.Size());
            if (!WriteWords(e.code, true, e.name, body, error)) return false;
            ctx.codePlacements[i] = {e.name, static_cast<uint32_t>(entry), block[i],
                                     static_cast<uint32_t>(e.code.ByteSize()), 0};
        }
    }

    // Variables: one record per name in the old layout (the loader looks every
    // name up); in the new layout one per (name, scope, id), locals numbered
    // per bytecode block.
    ctx.variables.clear();
    ctx.functions.clear();
    RecordSet variables(&ctx.variables);
    SlotTable instances, globals;
    // Fixed ids are reserved in a pass of their own. If a has no id and b, declared after it, asks
    // for 0, b gets 0 and a gets 1.
    for (const DeclaredVariable& d : model.declared) {
        if (d.id < 0) continue;
        if (d.kind == VarKind::Instance && !instances.Fix(d.name, d.id, error)) return false;
        if (d.kind == VarKind::Global && !globals.Fix(d.name, d.id, error)) return false;
    }
    auto recordFor = [&](VarKind kind, const std::string& name, int32_t localSlot) -> LinkRecord& {
        // The name alone is the key here, so a local and a global of the same name share one
        // record and one chain.
        if (!newLayout) return variables.Get(name, name, 0, 0);
        int32_t id;
        switch (kind) {
        case VarKind::Instance: id = instances.Get(name); break;
        case VarKind::Global: id = globals.Get(name); break;
        case VarKind::Local: id = localSlot; break;
        default: id = -6; break;
        }
        const int32_t scope = RecordScope(kind);
        // Newlines keep the three parts of the key apart. A local x in slot 0 of two blocks shares
        // one record; an x in slot 1 of a third gets another.
        return variables.Get(name + "\n" + std::to_string(scope) + "\n" + std::to_string(id), name, scope, id);
    };
    for (const DeclaredVariable& d : model.declared) {
        if (d.kind == VarKind::Local) {
            *error = "local variable '" + d.name + "' must be declared in its code (.var local)";
            return false;
        }
        // Makes a record even if no instruction uses the name; it is then written with a count and
        // an offset of 0.
        recordFor(d.kind, d.name, 0);
    }
    RecordSet functions(&ctx.functions);
    for (size_t i = 0; i < n; ++i) {
        const CodeEntry& e = model.entries[i];
        // The references in shared code belong to the parent's block and would be counted twice if
        // taken here as well.
        if (e.parent >= 0) continue;
        for (const VariableUse& use : e.code.variables) {
            int32_t slot = 0;
            if (use.kind == VarKind::Local) {
                auto it = std::find(e.code.locals.begin(), e.code.locals.end(), use.name);
                slot = static_cast<int32_t>(it - e.code.locals.begin());
            }
            // The position is that of the instruction word; its operand lies 4 bytes further. The
            // blocks were laid out in entry order, so references from later entries have higher
            // positions.
            recordFor(use.kind, use.name, slot)
                .references.push_back(block[i] + static_cast<uint32_t>(use.wordIndex * 4));
        }
        for (const FunctionUse& use : e.code.functions)
            functions.Get(use.name, use.name, 0, 0)
                .references.push_back(block[i] + static_cast<uint32_t>(use.wordIndex * 4));
    }

    // Chains: each operand holds the distance to the next reference of the
    // same record; the last one holds 0 (the loader counts instead).
    for (LinkRecord& r : ctx.variables) {
        for (size_t k = 0; k < r.references.size(); ++k) {
            const size_t at = r.references[k] + 4;
            const int64_t distance =
                k + 1 < r.references.size() ? int64_t(r.references[k + 1]) - int64_t(r.references[k]) : 0;
            // The distance takes the low 28 bits of the operand in the new layout and 29 in the
            // old, and the bits above are kept. Only half of that range is allowed, so the field's
            // top bit stays clear. References at 8, 20 and 44 store 12, 24 and 0 in the operands
            // at 12, 24 and 48.
            const uint32_t mask = newLayout ? 0x0fffffffu : 0x1fffffffu;
            if (distance > int64_t(mask >> 1)) {
                *error = "variable '" + r.name + "': references are too far apart to chain";
                return false;
            }
            body.PutU32(at, (body.GetU32(at) & ~mask) | (static_cast<uint32_t>(distance) & mask));
        }
    }
    for (LinkRecord& r : ctx.functions) {
        for (size_t k = 0; k < r.references.size(); ++k) {
            const size_t at = r.references[k] + 4;
            const int64_t distance =
                k + 1 < r.references.size() ? int64_t(r.references[k + 1]) - int64_t(r.references[k]) : 0;
            // A function operand has no bits to keep, so the distance replaces the whole word.
            body.PutU32(at, static_cast<uint32_t>(distance));
        }
    }

    const uint32_t beyond = model.countsBeyondRecords;
    // A count set in the model is used unchanged; the surplus is added only to derived counts.
    ctx.globalCount = model.globalCount ? *model.globalCount : globals.Count() + beyond;
    ctx.instanceCount = model.instanceCount ? *model.instanceCount : instances.Count() + beyond;
    uint32_t maxLocals = 0;
    ctx.codeLocals.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        const CodeEntry& e = model.entries[i];
        const CodeEntry& owner = e.parent >= 0 ? model.entries[static_cast<size_t>(e.parent)] : e;
        ctx.codeLocals[i] = owner.code.locals;
        // The largest count of any single entry, not the sum: entries with 2 and 5 locals give 5.
        maxLocals = std::max(maxLocals, static_cast<uint32_t>(LocalsOf(model, i)));
    }
    ctx.localCount = model.localCount ? *model.localCount : maxLocals + beyond;
    return true;
}

}  // namespace

// ----------------------------------------------------------------- VARI

bool VariableChunk::HasContent(const BuildContext& ctx) const { return !ctx.Code().entries.empty(); }

// Relies on what the code chunk left in the context, so it must run after it. A record takes 20
// bytes in the new layout and 12 in the old, which has no scope or id.
bool VariableChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string*) {
    const bool newLayout = ctx.NewCodeLayout();
    if (newLayout) {
        body.U32(ctx.globalCount);
        body.U32(ctx.instanceCount);
        body.U32(ctx.localCount);
    }
    for (const LinkRecord& r : ctx.variables) {
        body.StringRef(r.name);
        if (newLayout) {
            body.I32(r.scope);
            body.I32(r.id);
        }
        body.U32(static_cast<uint32_t>(r.references.size()));
        // An unused name has no first reference to point at, so a plain 0 is written without a
        // fixup. Otherwise the offset leads to the first instruction word, from which the chain
        // continues.
        if (r.references.empty()) body.U32(0);
        else body.OffsetInChunk(CodeChunk::kTag, r.references[0]);
    }
    return true;
}

// ----------------------------------------------------------------- FUNC

bool FunctionChunk::HasContent(const BuildContext& ctx) const { return !ctx.Code().entries.empty(); }

bool FunctionChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string*) {
    const bool newLayout = ctx.NewCodeLayout();
    // Only the new layout states the number of records; the old one starts with the first record.
    if (newLayout) body.U32(static_cast<uint32_t>(ctx.functions.size()));
    for (const LinkRecord& r : ctx.functions) {
        body.StringRef(r.name);
        body.U32(static_cast<uint32_t>(r.references.size()));
        if (r.references.empty()) body.U32(0);
        else body.OffsetInChunk(CodeChunk::kTag, r.references[0]);
    }
    if (newLayout) {
        // The names of each code entry's locals, by slot.
        const CodeModel& model = ctx.Code();
        body.U32(static_cast<uint32_t>(model.entries.size()));
        for (size_t i = 0; i < model.entries.size(); ++i) {
            static const std::vector<std::string> kNone;
            // The empty fallback covers an entry for which the context holds no locals list.
            const std::vector<std::string>& locals = i < ctx.codeLocals.size() ? ctx.codeLocals[i] : kNone;
            // This counts the names listed, which can differ from the locals count in the code
            // entry when that was set explicitly. Locals a and b give 2, the entry name, then the
            // pairs 0, a and 1, b: 24 bytes in all.
            body.U32(static_cast<uint32_t>(locals.size()));
            body.StringRef(model.entries[i].name);
            for (size_t slot = 0; slot < locals.size(); ++slot) {
                body.U32(static_cast<uint32_t>(slot));
                body.StringRef(locals[slot]);
            }
        }
    }
    return true;
}

}  // namespace zvtools
