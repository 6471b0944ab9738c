/*
 * Serialises the non-graphic chunks: header, string table, scripts, code lists, options,
 * languages, timelines and raw bodies. Tables of variable-sized records share one pattern: write
 * the count, reserve an offset word per entry, then append the records and fill each reserved word
 * with its record's position. An absent entry skips the last step but keeps its slot, so later
 * indices do not shift. The string table depends on the shared BuildContext, whose pool must
 * already hold the texts when its Build runs.
 */
#include "lib/game_chunks.h"

namespace zvtools {

// Body position of the room count, which HeaderChunk::Build checks itself against. The steps are
// the sizes of the fields each version adds: from 11 to 12 the feature mask adds 8 bytes, 112 to
// 120. Versions above 14 share the layout of 14.
uint32_t HeaderRoomOrderOffset(uint8_t version) {
    if (version <= 7) return 44;
    if (version <= 9) return 100;
    if (version == 10) return 104;
    if (version == 11) return 112;
    if (version == 12) return 120;
    if (version == 13) return 124;
    return 128;
}

// Appends a list of one action and returns where the list starts, for the caller to store as an
// offset. For a list at position L, the count is at L, the action's offset word at L + 4, the
// record at L + 8 and the code index at L + 40.
size_t BuildContext::AppendActionList(ChunkBuilder& body, int32_t codeIndex) const {
    size_t list = body.Size();
    body.U32(1);
    size_t slot = body.Reserve32();
    size_t action = body.Size();
    body.Zeros(32);
    body.I32(codeIndex);
    body.Zeros(kActionRecordSize - 36);
    body.OffsetAt(slot, action);
    return list;
}

// ------------------------------------------------------------------ header

bool HeaderChunk::Build(BuildContext&, ChunkBuilder& body, std::string* error) {
    const GameHeader& h = header;
    if (h.tag.size() != 4) {
        *error = "the header tag must have 4 characters";
        return false;
    }
    const uint8_t v = h.version;
    body.U8(h.debuggerOff);
    body.U8(v);
    body.U16(h.unused2);
    body.StringRef(h.gameName);
    body.StringRef(h.configName);
    body.U32(h.lastInstanceId);
    body.U32(h.lastTileId);
    body.U32(h.gameId);
    body.Bytes(h.guid.data(), h.guid.size());
    body.StringRef(h.projectName);
    // Versions only append fields here, so the tests run in ascending order and the earlier
    // positions stay fixed.
    if (v >= 8) {
        body.I32(h.majorVersion);
        body.Zeros(12);
        body.U32(h.windowWidth);
        body.U32(h.windowHeight);
        body.U32(h.optionFlags);
        body.Zeros(4 + 16 + 8);
        if (v >= 10) body.StringRef(h.displayName);
        if (v >= 11) body.Bytes(h.bytes104.data(), h.bytes104.size());
        if (v >= 12) body.U64(h.featureMask);
        if (v >= 13) body.U32(h.steamValue);
        if (v >= 14) body.U32(h.debuggerPort);
    }
    // Catches a field added, dropped or resized without a matching change in
    // HeaderRoomOrderOffset. At version 10, for example, 44 common bytes, 56 from the version 8
    // block and the 4-byte display name must end at 104.
    if (body.Size() != HeaderRoomOrderOffset(v)) {
        *error = "header layout does not reach the room order at its offset";
        return false;
    }
    body.U32(static_cast<uint32_t>(h.roomOrder.size()));
    for (uint32_t room : h.roomOrder) body.U32(room);
    // The game speed is there only for layer-era games; up to version 7 the
    // word at 44 is the room count, so the era follows from it.
    int32_t era = v >= 8 ? h.majorVersion : static_cast<int32_t>(h.roomOrder.size());
    // The speed has no fixed position because it follows the rooms: with 3 rooms at version 14 the
    // ids end at 144 and the speed lies at 184.
    if (v >= 14 && era > 1) {
        body.Zeros(40);
        body.F32(h.gameSpeed);
    }
    return true;
}

// ------------------------------------------------------------ string table

bool StringChunk::HasContent(const BuildContext&) const { return true; }

bool StringChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string*) {
    StringPool& pool = ctx.Strings();
    // The count is taken once, so a text that enters the pool after this point gets no entry in
    // the table.
    const size_t count = pool.Count();
    body.U32(static_cast<uint32_t>(count));
    std::vector<size_t> slots;
    for (size_t i = 0; i < count; ++i) slots.push_back(body.Reserve32());
    ctx.stringEntries.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const std::string& text = pool.Text(static_cast<uint32_t>(i));
        // An entry starts at its length word, and that is the position both the offset table and
        // ctx.stringEntries receive. The length leaves out the closing zero byte: from an aligned
        // start, "abcd" stores 4, takes 9 bytes and is padded to 12.
        size_t entry = body.Size();
        body.U32(static_cast<uint32_t>(text.size()));
        body.Bytes(text.data(), text.size());
        body.U8(0);
        body.Align4();
        body.OffsetAt(slots[i], entry);
        ctx.stringEntries[i] = static_cast<uint32_t>(entry);
    }
    return true;
}

// ----------------------------------------------------------------- scripts

bool ScriptChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    body.U32(static_cast<uint32_t>(scripts.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < scripts.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < scripts.size(); ++i) {
        if (!scripts[i]) continue;  // absent: the offset stays 0
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(scripts[i]->name);
        // Both forms fill the same second word, and nothing in the record says which was chosen.
        if (scripts[i]->sourceText) body.StringRef(scripts[i]->sourceText);
        else body.I32(scripts[i]->codeIndex);
    }
    return true;
}

bool CodeListChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    body.U32(static_cast<uint32_t>(codeIndices.size()));
    for (int32_t index : codeIndices) body.I32(index);
    return true;
}

// ----------------------------------------------------------------- options

bool OptionsChunk::Build(BuildContext&, ChunkBuilder& body, std::string* error) {
    const GameOptions& o = options;
    size_t fixedSize;
    if (o.newLayout) {
        // The sign of the first word marks the layout: in the older one that word is the
        // full-screen flag, 0 or 1.
        if (o.newLayoutMarker >= 0) {
            *error = "the first word of the new options layout must be negative";
            return false;
        }
        uint64_t flags = o.otherFlags;
        // Clears as well as sets, so the named options win over the same bits in otherFlags:
        // otherFlags 1 with fullScreen false leaves bit 0 at 0.
        auto bit = [&flags](bool on, int n) {
            if (on) flags |= 1ull << n;
            else flags &= ~(1ull << n);
        };
        bit(o.fullScreen, 0);
        bit(o.newAudio, 2);
        bit(o.showCursor, 4);
        bit(o.setDisplayMode, 7);
        bit(o.abortOnError, 21);
        bit(o.bit26, 26);
        bit(o.bit27, 27);
        bit(o.unrestricted, 28);
        body.I32(o.newLayoutMarker);
        body.I32(o.newLayoutVersion);
        body.U64(flags);
        body.U32(0);               // 16
        body.U32(o.windowColour);  // 20
        body.Zeros(60 - 24);       // 24..59: integers, unread words, string reference 0, flag
        fixedSize = 60;
    } else {
        body.Zeros(140);
        body.PutU32(0, o.fullScreen ? 1 : 0);
        body.PutU32(8, o.newAudio ? 1 : 0);
        body.PutU32(16, o.showCursor ? 1 : 0);
        body.PutU32(32, o.windowColour);
        body.PutU32(36, o.setDisplayMode ? 1 : 0);
        body.PutU32(128, o.abortOnError ? 1 : 0);
        fixedSize = 140;
    }
    // Runs after the named fields so that these words replace them, and before the constants so
    // that the limit is the fixed part. The last offset accepted is 56 in the new layout and 136
    // in the older one.
    for (const auto& w : o.words) {
        if (w.first + 4 > fixedSize || w.first % 4 != 0) {
            *error = "options word at offset " + std::to_string(w.first) + " is outside the fixed fields";
            return false;
        }
        body.PutU32(w.first, w.second);
    }
    body.U32(static_cast<uint32_t>(o.constants.size()));
    for (const auto& c : o.constants) {
        body.StringRef(c.first);
        body.StringRef(c.second);
    }
    return true;
}

// --------------------------------------------------------------- languages

bool LanguageChunk::Build(BuildContext&, ChunkBuilder& body, std::string* error) {
    const size_t keys = table.keys.size();
    body.U32(table.firstWord);
    body.U32(static_cast<uint32_t>(table.languages.size()));
    body.U32(static_cast<uint32_t>(keys));
    for (const auto& key : table.keys) body.StringRef(key);
    for (const Language& lang : table.languages) {
        if (lang.texts.size() > keys) {
            *error = "a language has more texts than there are keys";
            return false;
        }
        body.StringRef(lang.name);
        body.StringRef(lang.region);
        // Rows have equal length, since a language record carries no text count. With 3 keys each
        // language takes 8 + 12 = 20 bytes, and a language with one text gets two zero words.
        for (size_t k = 0; k < keys; ++k) {
            if (k < lang.texts.size()) body.StringRef(lang.texts[k]);
            else body.U32(0);
        }
    }
    return true;
}

// --------------------------------------------------------------- timelines

bool TimelineChunk::Build(BuildContext& ctx, ChunkBuilder& body, std::string*) {
    body.U32(static_cast<uint32_t>(timelines.size()));
    std::vector<size_t> slots;
    for (size_t i = 0; i < timelines.size(); ++i) slots.push_back(body.Reserve32());
    for (size_t i = 0; i < timelines.size(); ++i) {
        if (!timelines[i]) continue;
        const Timeline& t = *timelines[i];
        body.OffsetAt(slots[i], body.Size());
        body.StringRef(t.name);
        body.U32(static_cast<uint32_t>(t.moments.size()));
        std::vector<size_t> eventSlots;
        // The step and offset pairs must lie side by side, so the action lists wait until the last
        // pair is written. With two moments the pairs take 16 bytes and the first list follows
        // them.
        for (const TimelineMoment& m : t.moments) {
            body.I32(m.step);
            eventSlots.push_back(body.Reserve32());
        }
        for (size_t k = 0; k < t.moments.size(); ++k) {
            size_t list = ctx.AppendActionList(body, t.moments[k].codeIndex);
            body.OffsetAt(eventSlots[k], list);
        }
    }
    return true;
}

// ----------------------------------------------------------------- raw

bool RawChunk::Build(BuildContext&, ChunkBuilder& body, std::string*) {
    // No padding is added, so an odd length or an empty body reaches the file as given.
    body.Bytes(body_.data(), body_.size());
    return true;
}

}  // namespace zvtools
