// RegExp objects over PCRE2 (8-bit, no UTF mode: patterns and subjects are
// matched as bytes, and every position is a byte offset of the UTF-8 text),
// and the String methods that take a regular expression.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/console.h"
#include "jslib/js_library.h"
#include "script/coercion.h"
#include "script/script.h"

// Set by JS_SetUpRegExp. NewRegExp gives it to each object it makes, so set-up must run before the
// first RegExp is built.
ZVObjectBase* JS_RegExpPrototype = nullptr;

// Takes a void pointer so that the layers below, which reach this through the Script_Host table,
// can free m_pattern without knowing PCRE2. Null is accepted.
void JS_RegExpFree(void* pattern) {
    if (pattern) pcre2_code_free(static_cast<pcre2_code*>(pattern));
}

namespace {

// Substrings reported: 33 pairs, 10 for test and search.
constexpr int kPairs = 33;
// test and search read only whether and where the whole match lies, so the smaller vector is
// enough; Exec treats an overflowed vector as a match.
constexpr int kShortPairs = 10;
// A global replace stops collecting here; the text behind the last collected match is copied
// through unchanged.
constexpr int kMaxGlobalMatches = 100;

// Offsets copied out of PCRE2's match data, so they outlive it. Entries from n on are left
// uninitialised; Group checks n before it reads one.
struct Match {
    int n = 0;  // substrings: the whole match and the groups up to the last that took part
    size_t start[kPairs];
    size_t end[kPairs];
    bool set[kPairs];
};

bool GetBool(ZVObjectBase* o, const char* name) {
    RValue v;
    JS_Get(o, &v, name);
    // A property that is missing reads as false.
    const bool b = v.kind != VALUE_UNSET && JS_ToBoolean(&v);
    JS_Release(&v);
    return b;
}

void SetLastIndex(ZVObjectBase* o, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    JS_Put(o, &v, "lastIndex", false);
}

// A lone "]" outside a class is a compile error in ECMAScript patterns;
// PCRE2 takes it as a literal.
bool HasLoneBracket(const std::string& p) {
    // Scans byte by byte, stepping over whatever follows a backslash. In [^]] the first three
    // characters are a whole class, so the last bracket lies outside and the pattern is refused;
    // [a]] is refused for the same reason, while a\] passes.
    bool inClass = false;
    for (size_t i = 0; i < p.size(); ++i) {
        const char c = p[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (inClass) {
            if (c == ']') inClass = false;
            continue;
        }
        if (c == '[') {
            inClass = true;
            // "[]" and "[^]" are whole classes under the empty-class option.
            if (i + 1 < p.size() && p[i + 1] == '^') ++i;
            if (i + 1 < p.size() && p[i + 1] == ']') {
                ++i;
                inClass = false;
            }
            continue;
        }
        if (c == ']') return true;
    }
    return false;
}

// Runs the pattern on the subject from a byte offset: 1 a match, 0 none
// (an execution error prints its line and counts as none).
int Exec(ZVObjectBase* re, const std::string& s, size_t from, int pairs, Match* m, bool inSearch = false) {
    pcre2_code* code = static_cast<pcre2_code*>(re->m_pattern);
    m->n = 0;
    if (!code) return 0;
    pcre2_match_data* data = pcre2_match_data_create(static_cast<uint32_t>(pairs), nullptr);
    if (!data) {
        MainConsole->Output("PCRE_ERROR_NOMEMORY error\n");
        return 0;
    }
    const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), from, 0, data, nullptr);
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        switch (rc) {
            case PCRE2_ERROR_NULL: MainConsole->Output("PCRE_ERROR_NULL error\n"); break;
            case PCRE2_ERROR_BADOPTION: MainConsole->Output("PCRE_ERROR_BADOPTION error\n"); break;
            case PCRE2_ERROR_BADMAGIC: MainConsole->Output("PCRE_ERROR_BADMAGIC error\n"); break;
            case PCRE2_ERROR_INTERNAL: MainConsole->Output("PCRE_ERROR_UNKNOWN_NODE error\n"); break;
            case PCRE2_ERROR_NOMEMORY: MainConsole->Output("PCRE_ERROR_NOMEMORY error\n"); break;
            // A pattern that backtracks without end is stopped by the library's limits.
            case PCRE2_ERROR_MATCHLIMIT:
                MainConsole->Output("PCRE_ERROR_MATCHLIMIT error: the match limit was reached\n");
                break;
            case PCRE2_ERROR_DEPTHLIMIT:
                MainConsole->Output("PCRE_ERROR_DEPTHLIMIT error: the depth limit was reached\n");
                break;
            case PCRE2_ERROR_HEAPLIMIT:
                MainConsole->Output("PCRE_ERROR_HEAPLIMIT error: the heap limit was reached\n");
                break;
            default: MainConsole->Output(inSearch ? "unknown error\n" : "unkown error\n"); break;
        }
    }
    if (rc < 0) {
        pcre2_match_data_free(data);
        return 0;
    }
    // 0: the vector was too small; every pair it holds is set.
    const int n = rc == 0 ? pairs : rc;
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    m->n = n;
    for (int i = 0; i < n; ++i) {
        // pcre2_match returns one more than the highest group that took part. For (a)|(b) the
        // subject a gives 2, and b gives 3 with group 1 unset in between, so each pair needs its
        // own mark.
        m->set[i] = ov[2 * i] != PCRE2_UNSET;
        m->start[i] = m->set[i] ? ov[2 * i] : 0;
        m->end[i] = m->set[i] ? ov[2 * i + 1] : 0;
    }
    // A \K after the start can put the end before the start.
    if (m->end[0] < m->start[0]) m->end[0] = m->start[0];
    pcre2_match_data_free(data);
    return 1;
}

std::string Group(const std::string& s, const Match& m, int i) {
    // A group that lies past n, took no part, or has its end before its start reads as empty text.
    if (i >= m.n || !m.set[i] || m.end[i] < m.start[i]) return std::string();
    return s.substr(m.start[i], m.end[i] - m.start[i]);
}

// Builds a RegExp from pattern and flags; null with an exception pending.
ZVObjectBase* NewRegExp(const RValue* pattern, const RValue* flags) {
    std::string source, flagText;
    // An existing RegExp is rebuilt from its source and flag properties and compiled anew. Flags
    // given beside it are a TypeError, so a copy keeps the flags of the first.
    if (JS_IsRegExp(pattern)) {
        if (RValue_Kind(flags) != VALUE_UNDEFINED) {
            JS_ThrowTypeError("flags is not undefined at RegExp construction");
            return nullptr;
        }
        RValue v;
        JS_Get(pattern->obj, &v, "source");
        source = JS_TextOf(&v);
        JS_Release(&v);
        if (GetBool(pattern->obj, "global")) flagText += 'g';
        if (GetBool(pattern->obj, "ignoreCase")) flagText += 'i';
        if (GetBool(pattern->obj, "multiline")) flagText += 'm';
    } else {
        if (RValue_Kind(pattern) != VALUE_UNDEFINED) {
            const int status = JS_TextOfValue(pattern, &source);
            if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
            if (status != 0) return nullptr;
        }
        if (RValue_Kind(flags) != VALUE_UNDEFINED) {
            const int status = JS_TextOfValue(flags, &flagText);
            if (status == 1) JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
            if (status != 0) return nullptr;
        }
    }
    bool g = false, i = false, m = false;
    for (char c : flagText) {
        // Each of g, i and m may appear once: gi is accepted, gg and gx raise the SyntaxError.
        bool* seen = c == 'g' ? &g : c == 'i' ? &i : c == 'm' ? &m : nullptr;
        if (!seen || *seen) {
            JS_ThrowSyntaxError("malformed flags in RegExp");
            return nullptr;
        }
        *seen = true;
    }
    if (HasLoneBracket(source)) {
        JS_ThrowSyntaxError("] is an invalid data character in JavaScript compatibility mode");
        return nullptr;
    }
    uint32_t options = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF;
    if (i) options |= PCRE2_CASELESS;
    if (m) options |= PCRE2_MULTILINE;
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), options, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR message[256];
        if (pcre2_get_error_message(error, message, sizeof message) < 0) strcpy(reinterpret_cast<char*>(message), "error");
        JS_ThrowSyntaxError(reinterpret_cast<const char*>(message));
        return nullptr;
    }
    ZVObjectBase* re = JS_NewPlainObject(JS_RegExpPrototype, "RegExp");
    if (!re) {
        // Until m_pattern holds the compiled code nothing else owns it, so this path must free it.
        pcre2_code_free(code);
        JS_ThrowRangeError("NoMessage");
        return nullptr;
    }
    re->m_pattern = code;
    // source and the three flags get no attributes, while lastIndex gets JS_ATTR_W, since matching
    // stores into it through JS_Put.
    JS_SetOwnString(re, "source", source.c_str(), 0);
    RValue b;
    RValue_SetBool(&b, g);
    JS_SetOwn(re, "global", &b, 0);
    RValue_SetBool(&b, i);
    JS_SetOwn(re, "ignoreCase", &b, 0);
    RValue_SetBool(&b, m);
    JS_SetOwn(re, "multiline", &b, 0);
    JS_SetOwnReal(re, "lastIndex", 0, JS_ATTR_W);
    return re;
}

void Construct(RValue* result, CScriptRef*, CInstance*, int argc, RValue* args) {
    ZVObjectBase* re = NewRegExp(JS_Arg(argc, args, 0), JS_Arg(argc, args, 1));
    // On failure the exception is pending and result stays as it was.
    if (re) JS_ResultObject(result, re);
}
// Called without new, RegExp also builds a fresh object, even from a RegExp.
void Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args) { Construct(result, nullptr, nullptr, argc, args); }

// The this object as a compiled RegExp, or null after TypeError "NoMessage".
ZVObjectBase* ThisRegExp(CInstance* self) {
    ZVObjectBase* o = JS_ThisObject(self);
    if (!JS_HasClass(o, "RegExp") || !o->m_pattern) {
        JS_ThrowTypeError("NoMessage");
        return nullptr;
    }
    return o;
}

bool SubjectOf(int argc, RValue* args, std::string* s) {
    const int status = JS_TextOfValue(JS_Arg(argc, args, 0), s);
    if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
    return status == 0;
}

// The start offset of exec and test, or -1 (lastIndex reset) when outside.
int64_t StartOf(ZVObjectBase* re, const std::string& s) {
    int64_t i = 0;
    if (GetBool(re, "global")) {
        RValue v;
        JS_Get(re, &v, "lastIndex");
        i = v.kind == VALUE_UNSET ? 0 : RValue_AsInt32(&v);
        JS_Release(&v);
    }
    // The end of the text is still a valid start, where an empty match can succeed: for abc, 3 is
    // accepted, while 4 resets lastIndex to 0 and gives -1.
    if (i < 0 || i > static_cast<int64_t>(s.size())) {
        SetLastIndex(re, 0);
        return -1;
    }
    return i;
}

void ExecOn(RValue* result, ZVObjectBase* re, const std::string& s) {
    const int64_t i = StartOf(re, s);
    Match m;
    if (i < 0 || !Exec(re, s, static_cast<size_t>(i), kPairs, &m)) {
        // StartOf has reset lastIndex itself when it answers -1. A null result therefore leaves
        // lastIndex at 0, and the loop in JS_StringMatch ends with the expression rewound.
        if (i >= 0) SetLastIndex(re, 0);
        JS_Release(result);
        RValue_SetNull(result);
        return;
    }
    SetLastIndex(re, static_cast<double>(m.end[0]));
    uint32_t captures = 0;
    pcre2_pattern_info(static_cast<pcre2_code*>(re->m_pattern), PCRE2_INFO_CAPTURECOUNT, &captures);
    // The array has an element for every group of the pattern, while m.n stops at the last one
    // that took part: (a)|(b) on a gives a, a and undefined.
    ZVObjectBase* a = JS_NewArray(captures + 1);
    if (!a) return;
    // The array is held by this local alone until it goes into result, so it is a collector root
    // while properties and elements are added.
    GC_PushRoot(a);
    JS_SetOwnReal(a, "index", static_cast<double>(m.start[0]), JS_ATTR_ALL);
    JS_SetOwnString(a, "input", s.c_str(), JS_ATTR_ALL);
    ZVObjectBase* store = JS_ElementStore(a);
    for (uint32_t k = 0; k <= captures; ++k) {
        RValue v;
        if (static_cast<int>(k) >= m.n) {
            RValue_SetUndefined(&v);
        } else {
            RValue_InitString(&v, Group(s, m, static_cast<int>(k)).c_str());
            v.flags = 0;
        }
        JS_StoreSet(store, k, &v, JS_ATTR_WC);
        JS_Release(&v);
    }
    GC_PopRoot();
    JS_ResultObject(result, a);
}

void ExecMember(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* re = ThisRegExp(self);
    std::string s;
    if (re && SubjectOf(argc, args, &s)) ExecOn(result, re, s);
}

void Test(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) {
    ZVObjectBase* re = ThisRegExp(self);
    std::string s;
    if (!re || !SubjectOf(argc, args, &s)) return;
    // The start offset is read as in StartOf, but lastIndex is not written on either outcome, so
    // exec and test differ in what they leave behind.
    int64_t i = 0;
    if (GetBool(re, "global")) {
        RValue v;
        JS_Get(re, &v, "lastIndex");
        i = v.kind == VALUE_UNSET ? 0 : RValue_AsInt32(&v);
        JS_Release(&v);
    }
    Match m;
    JS_ResultBool(result, i >= 0 && i <= static_cast<int64_t>(s.size()) &&
                              Exec(re, s, static_cast<size_t>(i), kShortPairs, &m) == 1);
}

void ToString(RValue* result, CInstance* self, CInstance*, int, RValue*) {
    ZVObjectBase* re = JS_ThisObject(self);
    // Asks for the class alone, not for a compiled pattern, so it also serves the prototype, which
    // is of class RegExp without one. A missing source counts as empty.
    if (!JS_HasClass(re, "RegExp")) return JS_ThrowTypeError("NoMessage");
    RValue v;
    JS_Get(re, &v, "source");
    std::string text = "/";
    text += v.kind == VALUE_UNSET ? "" : JS_TextOf(&v);
    JS_Release(&v);
    text += "/";
    if (GetBool(re, "global")) text += 'g';
    if (GetBool(re, "ignoreCase")) text += 'i';
    if (GetBool(re, "multiline")) text += 'm';
    JS_ResultText(result, text);
}

// The RegExp of a match or search argument, made when it is none.
ZVObjectBase* RegExpArgument(int argc, RValue* args) {
    const RValue* v = JS_Arg(argc, args, 0);
    if (JS_IsRegExp(v)) return v->obj;
    RValue undefined;
    // Undefined flags let NewRegExp take any pattern value; a text argument so becomes an
    // expression without flags.
    RValue_SetUndefined(&undefined);
    return NewRegExp(v, &undefined);
}

}  // namespace

bool JS_IsRegExp(const RValue* value) { return JS_IsObject(value) && JS_HasClass(value->obj, "RegExp"); }

void JS_StringMatch(RValue* result, const std::string& s, int argc, RValue* args) {
    ZVObjectBase* re = RegExpArgument(argc, args);
    if (!re) return;
    if (!re->m_pattern) return JS_ThrowTypeError("NoMessage");
    GC_PushRoot(re);
    // Without global this is exec: one match with its groups. With it, the result lists whole
    // matches only.
    if (!GetBool(re, "global")) {
        ExecOn(result, re, s);
        GC_PopRoot();
        return;
    }
    SetLastIndex(re, 0);
    ZVObjectBase* a = JS_NewArray(0);
    if (!a) {
        GC_PopRoot();
        return;
    }
    GC_PushRoot(a);
    int64_t previous = 0, n = 0;
    for (;;) {
        RValue r;
        RValue_SetUndefined(&r);
        ExecOn(&r, re, s);
        if (!JS_IsObject(&r)) {
            JS_Release(&r);
            break;
        }
        RValue li;
        JS_Get(re, &li, "lastIndex");
        const int64_t k = li.kind == VALUE_UNSET ? 0 : RValue_AsInt32(&li);
        JS_Release(&li);
        // An index that did not move means an empty match, and it is pushed on by one so that the
        // loop ends. With x* on ab the matches lie at 0, 1 and 2; then 3 is past the text and exec
        // answers null.
        if (k == previous) {
            SetLastIndex(re, static_cast<double>(k + 1));
            previous = k + 1;
        } else {
            previous = k;
        }
        RValue first;
        JS_ArrayGetElement(r.obj, 0, &first);
        JS_ArrayPushValue(a, &first);
        JS_Release(&first);
        ++n;
        if (JS_ExceptionPending()) break;
    }
    // Two roots were pushed, re first and then a, and each way out of the loop comes here to drop
    // both.
    GC_PopRoot();
    GC_PopRoot();
    if (n == 0) {
        JS_Release(result);
        RValue_SetNull(result);
        return;
    }
    JS_ResultObject(result, a);
}

void JS_StringSearch(RValue* result, const std::string& s, int argc, RValue* args) {
    ZVObjectBase* re = RegExpArgument(argc, args);
    if (!re) {
        if (!JS_ExceptionPending()) JS_ResultNumber(result, -1);
        return;
    }
    // Searches from 0 whatever lastIndex and global say, and leaves lastIndex alone. No match
    // gives -1.
    Match m;
    JS_ResultNumber(result, Exec(re, s, 0, kShortPairs, &m, true) ? static_cast<double>(m.start[0]) : -1);
}

void JS_StringReplaceRegExp(RValue* result, const std::string& s, ZVObjectBase* re, const RValue* with) {
    if (!re->m_pattern) return JS_ThrowTypeError("NoMessage");
    const bool global = GetBool(re, "global");
    const bool callable = JS_IsCallable(with);
    std::string pattern;
    if (!callable) {
        const int status = JS_TextOfValue(with, &pattern);
        if (status == 1) JS_ThrowTypeError("NoMessage");
        if (status != 0) return;
    }
    // All matches are collected before any replacement is made, so a callback cannot disturb the
    // scan by changing lastIndex.
    std::vector<Match> matches;
    if (!global) {
        Match m;
        if (Exec(re, s, 0, kPairs, &m)) matches.push_back(m);
    } else {
        SetLastIndex(re, 0);
        size_t from = 0;
        while (from <= s.size() && static_cast<int>(matches.size()) < kMaxGlobalMatches) {
            Match m;
            if (!Exec(re, s, from, kPairs, &m)) break;
            matches.push_back(m);
            // A search that ends where it began would find the same empty match again, so the
            // offset steps on by one byte. With x* on ab the matches start at 0, 1 and 2, and
            // replacing with - gives -a-b-.
            from = m.end[0] + (m.end[0] == from ? 1 : 0);
        }
    }
    if (matches.empty()) return JS_ResultText(result, s);
    GC_PushRoot(re);
    std::string out = s.substr(0, matches[0].start[0]);
    for (size_t k = 0; k < matches.size(); ++k) {
        const Match& m = matches[k];
        if (callable) {
            // The callback gets the whole match, the groups up to the last that took part, the
            // offset and the subject: with one group that is m.n 2 and four arguments.
            std::vector<RValue> call(static_cast<size_t>(m.n) + 2);
            for (int i = 0; i < m.n; ++i) {
                RValue_InitString(&call[static_cast<size_t>(i)], Group(s, m, i).c_str());
                call[static_cast<size_t>(i)].flags = 0;
            }
            RValue_SetReal(&call[static_cast<size_t>(m.n)], static_cast<double>(m.start[0]));
            RValue_InitString(&call[static_cast<size_t>(m.n) + 1], s.c_str());
            call[static_cast<size_t>(m.n) + 1].flags = 0;
            RValue r;
            RValue_SetUndefined(&r);
            const int status = JS_CallFunctionObject(Global_Object, &r, static_cast<CScriptRef*>(with->obj),
                                                     static_cast<int>(call.size()), call.data());
            for (RValue& v : call) JS_Release(&v);
            if (status != 0) {
                JS_Release(&r);
                GC_PopRoot();
                return;
            }
            // Undefined holds no reference, so r needs no release on this path.
            if (RValue_Kind(&r) == VALUE_UNDEFINED) {
                GC_PopRoot();
                ZVError("unable to add undefined to a string");
                return;
            }
            out += JS_ValueTextForm(&r);
            JS_Release(&r);
        } else {
            // A $ at the very end, or before a character with no meaning here, stays in the
            // output.
            for (size_t i = 0; i < pattern.size(); ++i) {
                if (pattern[i] != '$' || i + 1 == pattern.size()) {
                    out += pattern[i];
                    continue;
                }
                const char c = pattern[++i];
                if (c == '$') out += '$';
                else if (c == '&') out += Group(s, m, 0);
                else if (c == '`') out.append(s, 0, m.start[0]);
                else if (c == '\'') out.append(s, m.end[0], std::string::npos);
                else if (c >= '0' && c <= '9') {
                    int d = c - '0';
                    // A second digit is taken only when there are at least ten substrings. With
                    // m.n 13, $12 is group 12; with m.n 3 it is group 1 followed by the digit 2. A
                    // number of m.n or more adds nothing.
                    if (m.n >= 10 && i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9') {
                        d = d * 10 + (pattern[i + 1] - '0');
                        ++i;
                    }
                    if (d < m.n) out += Group(s, m, d);
                } else {
                    out += '$';
                    out += c;
                }
            }
        }
        const size_t next = k + 1 < matches.size() ? matches[k + 1].start[0] : s.size();
        if (next > m.end[0]) out.append(s, m.end[0], next - m.end[0]);
    }
    GC_PopRoot();
    JS_ResultText(result, out);
}

void JS_StringSplitRegExp(ZVObjectBase* a, const std::string& s, ZVObjectBase* re, int32_t limit) {
    if (!re->m_pattern) return JS_ThrowTypeError("NoMessage");
    auto count = [&]() {
        ZVObjectBase* store = JS_ElementStore(a);
        return store ? store->m_slotCount : 0;
    };
    if (s.empty()) {
        // An empty subject yields no pieces if the expression can match it, and otherwise one
        // empty piece.
        Match m;
        if (!Exec(re, s, 0, kPairs, &m)) JS_ArrayPushText(a, "", 0);
        return;
    }
    size_t p = 0, q = 0;
    // p is the start of the current piece, q the offset searched from. A match that ends at p
    // would make no progress, so q moves on alone. For a,b split at the comma the match is 1 to 2,
    // a is pushed, p and q become 2, no match follows, and the tail b is pushed.
    while (q != s.size()) {
        Match m;
        if (!Exec(re, s, q, kPairs, &m) || m.end[0] == p) {
            ++q;
            continue;
        }
        JS_ArrayPushText(a, s.data() + p, m.start[0] > p ? m.start[0] - p : 0);
        if (count() >= limit) return;
        // Groups of the separator go into the result between the pieces and count towards the
        // limit.
        for (int i = 1; i < m.n; ++i) {
            const std::string g = Group(s, m, i);
            JS_ArrayPushText(a, g.data(), g.size());
            if (count() >= limit) return;
        }
        p = q = m.end[0];
    }
    JS_ArrayPushText(a, s.data() + p, s.size() - p);
}

void JS_SetUpRegExp() {
    ZVObjectBase* prototype = JS_NewPlainObject(JS_ObjectPrototype, "RegExp");
    if (!prototype) return;
    JS_RegExpPrototype = prototype;
    JS_AddMethod(prototype, "toString", ToString, 0, JS_ATTR_WC);
    JS_AddMethod(prototype, "exec", ExecMember, 1, JS_ATTR_WC);
    JS_AddMethod(prototype, "test", Test, 1, JS_ATTR_WC);
    JS_MakeConstructor("RegExp", Call, Construct, 2, prototype);
}
