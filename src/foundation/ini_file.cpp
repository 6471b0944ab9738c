#include "foundation/ini_file.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/file_utils.h"
#include "foundation/memory_manager.h"
#include "foundation/file_utils.h"

namespace {

// A copy of text; null text copies as the empty text.
char* CopyText(const char* text) { return MemoryManager_CopyText(text ? text : ""); }

// Characters the parser steps over between items; '#' and ';' open comments.
bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }
bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// What a key read found: the end of the text, a section header (or only
// headers can follow), or a key (stored or dropped) with more to read.
enum KeyRead { kKeyEnd, kKeyNextSection, kKeyMore };

void FreeKey(IniKey* key) {
    ZV_FREE(key->name);
    ZV_FREE(key->value);
    ZV_FREE(key);
}

void FreeSection(IniSection* section) {
    IniKey* key = section->keys;
    while (key != nullptr) {
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
    ZV_FREE(section->name);
    ZV_FREE(section);
}

IniSection* NewSection(char* name) {
    auto* section = static_cast<IniSection*>(ZV_ALLOC(sizeof(IniSection), true));
    if (section != nullptr) section->name = name;
    return section;
}

// Adds at the front of the section's keys; takes ownership of name and value.
bool PrependKey(IniSection* section, char* name, char* value) {
    auto* key = static_cast<IniKey*>(ZV_ALLOC(sizeof(IniKey), true));
    if (key == nullptr || name == nullptr || value == nullptr) {
        ZV_FREE(key);
        ZV_FREE(name);
        ZV_FREE(value);
        return false;
    }
    key->name = name;
    key->value = value;
    key->next = section->keys;
    section->keys = key;
    return true;
}

// --- Value quoting on save.

enum class ValueForm { Plain, Apostrophe, Escaped };

ValueForm FormOf(const char* value) {
    bool doubleQuote = std::strchr(value, '"') != nullptr;
    bool lineBreak = std::strpbrk(value, "\r\n") != nullptr;
    if (!doubleQuote && !lineBreak) return ValueForm::Plain;
    if (!lineBreak && std::strchr(value, '\'') == nullptr) return ValueForm::Apostrophe;
    return ValueForm::Escaped;
}

bool NeedsEscape(char c) { return c == '\\' || c == '`' || c == '\n' || c == '\r'; }

// Bytes of the value as saved, quotes included.
size_t EncodedLength(const char* value) {
    size_t length = std::strlen(value) + 2;
    if (FormOf(value) == ValueForm::Escaped) {
        for (const char* p = value; *p; ++p) {
            if (NeedsEscape(*p)) ++length;
        }
    }
    return length;
}

char* EncodeValue(char* out, const char* value) {
    ValueForm form = FormOf(value);
    char quote = form == ValueForm::Plain ? '"' : form == ValueForm::Apostrophe ? '\'' : '`';
    *out++ = quote;
    for (const char* p = value; *p; ++p) {
        if (form == ValueForm::Escaped && NeedsEscape(*p)) {
            *out++ = '\\';
            *out++ = *p == '\n' ? 'n' : *p == '\r' ? 'r' : *p;
        } else {
            *out++ = *p;
        }
    }
    *out++ = quote;
    return out;
}

// Reads the file: the save area first, then the game bundle.
char* ReadDocumentFile(const char* name, int* length) {
    unsigned char* data = LoadSave_ReadSaveFile(name, length);
    if (data == nullptr) data = LoadSave_ReadBundleFile(name, length);
    return reinterpret_cast<char*>(data);
}

// Writes the text into the save area, creating the folders on the way, the
// way every other save is written: resolved beneath the save area (a planted
// link leads nowhere), never into a read-only folder, and never half. Before
// any game is read (tools and tests) there is no save area and a name maps
// relative to the working folder: it is written there as it is read there.
bool WriteDocumentFile(const char* name, const char* text, size_t length) {
    char* path = LoadSave_SavePath(name);
    if (path == nullptr) return false;
    if (path[0] == '/') {
        ZV_FREE(path);
        return LoadSave_WriteSaveFile(name, text, static_cast<int64_t>(length));
    }
    char* folder = FileName_GetDirectory(path);
    if (folder != nullptr && folder[0] != '\0') Directory_CreateAll(folder);
    ZV_FREE(folder);
    FILE* file = std::fopen(path, "wb");
    ZV_FREE(path);
    if (file == nullptr) return false;
    bool written = std::fwrite(text, 1, length, file) == length;
    written = std::fclose(file) == 0 && written;
    return written;
}

}  // namespace

IniFile::IniFile() = default;

IniFile::IniFile(const char* fileName, bool /*read*/) {
    if (fileName != nullptr) {
        m_fileName = CopyText(fileName);
        Parse();
    }
}

IniFile::~IniFile() {
    IniSection* section = m_sections;
    while (section != nullptr) {
        IniSection* next = section->next;
        FreeSection(section);
        section = next;
    }
    ZV_FREE(m_fileName);
    ZV_FREE(m_text);
}

bool IniFile::OpenFromString(const char* text) {
    ZV_FREE(m_text);
    if (text == nullptr) text = "";
    size_t length = std::strlen(text);
    if (length > static_cast<size_t>(INT_MAX)) return false;
    m_text = MemoryManager_CopyRange(text, length);
    if (m_text == nullptr) return false;
    m_textLength = static_cast<int>(length);
    return Parse();
}

void IniFile::SkipBlanks(bool* crossedLineBreak) {
    while (m_pos < m_textLength && IsBlank(m_text[m_pos])) {
        char c = m_text[m_pos];
        if (c == '#' || c == ';') {
            // A comment runs to the line break, which the next round steps over.
            while (m_pos < m_textLength && !IsLineBreak(m_text[m_pos])) ++m_pos;
            continue;
        }
        if (IsLineBreak(c) && crossedLineBreak != nullptr) *crossedLineBreak = true;
        if (c == '\n') ++m_line;
        ++m_pos;
    }
}

// Finds the next "[name]" and makes it the front section. False when no
// complete header follows.
bool IniFile::ReadSectionHeader() {
    SkipBlanks(nullptr);
    const char* start = m_text + m_pos;
    const char* end = m_text + m_textLength;
    auto* open = static_cast<const char*>(std::memchr(start, '[', end - start));
    if (open == nullptr) return false;
    auto* close = static_cast<const char*>(std::memchr(open + 1, ']', end - open - 1));
    if (close == nullptr) return false;
    IniSection* section = NewSection(MemoryManager_CopyRange(open + 1, close - open - 1));
    if (section == nullptr || section->name == nullptr) {
        if (section != nullptr) FreeSection(section);
        return false;
    }
    section->next = m_sections;
    m_sections = section;
    m_pos = static_cast<int>(close + 1 - m_text);
    return true;
}

// Reads one "name = value" into the section.
int IniFile::ReadKey(IniSection* section) {
    SkipBlanks(nullptr);
    if (m_pos >= m_textLength) return kKeyEnd;
    if (m_text[m_pos] == '[') return kKeyNextSection;

    // The name runs to the next '=', across line breaks: a line without '='
    // joins the name of the key after it.
    const char* start = m_text + m_pos;
    const char* end = m_text + m_textLength;
    auto* eq = static_cast<const char*>(std::memchr(start, '=', end - start));
    if (eq == nullptr) return kKeyNextSection;  // no key left; only headers could follow
    const char* nameEnd = eq;
    while (nameEnd > start && IsBlank(nameEnd[-1])) --nameEnd;

    m_pos = static_cast<int>(eq + 1 - m_text);
    bool crossed = false;
    SkipBlanks(&crossed);
    if (crossed) return kKeyMore;  // "k=" then a line break: no value, no key

    char* value = nullptr;
    if (m_pos >= m_textLength) {
        value = CopyText("");
    } else {
        char quote = m_text[m_pos];
        if (quote == '\'' || quote == '"' || quote == '`') {
            // Quoted: to the matching quote or the line end. In the backquote
            // form \` and \\ do not end the value, and the escapes are undone.
            int from = m_pos + 1;
            int to = from;
            while (to < m_textLength && m_text[to] != quote && !IsLineBreak(m_text[to])) {
                if (quote == '`' && m_text[to] == '\\' && to + 1 < m_textLength &&
                    (m_text[to + 1] == '`' || m_text[to + 1] == '\\')) {
                    ++to;
                }
                ++to;
            }
            value = static_cast<char*>(ZV_ALLOC(static_cast<size_t>(to - from) + 1, false));
            if (value != nullptr) {
                char* out = value;
                for (int i = from; i < to; ++i) {
                    char c = m_text[i];
                    if (quote == '`' && c == '\\' && i + 1 < to) {
                        char e = m_text[i + 1];
                        if (e == 'n' || e == 'r' || e == '`' || e == '\\') {
                            c = e == 'n' ? '\n' : e == 'r' ? '\r' : e;
                            ++i;
                        }
                    }
                    *out++ = c;
                }
                *out = '\0';
            }
            m_pos = to;
            if (m_pos < m_textLength && m_text[m_pos] == quote) {
                // The rest of the line after a closing quote is ignored.
                while (m_pos < m_textLength && !IsLineBreak(m_text[m_pos])) ++m_pos;
            }
        } else {
            int from = m_pos;
            int to = from;
            while (to < m_textLength && m_text[to] != '#' && m_text[to] != ';' && !IsLineBreak(m_text[to])) ++to;
            m_pos = to;  // a '#' or ';' here opens a comment for the next skip
            while (to > from && (m_text[to - 1] == ' ' || m_text[to - 1] == '\t')) --to;
            value = MemoryManager_CopyRange(m_text + from, static_cast<size_t>(to - from));
        }
    }
    PrependKey(section, MemoryManager_CopyRange(start, static_cast<size_t>(nameEnd - start)), value);
    return kKeyMore;
}

bool IniFile::Parse() {
    if (m_text == nullptr) {
        int length = 0;
        m_text = ReadDocumentFile(m_fileName, &length);
        if (m_text == nullptr) return false;
        m_textLength = length;
    }
    m_pos = 0;
    m_line = 0;
    if (m_textLength > 2 && static_cast<unsigned char>(m_text[0]) == 0xEF &&
        static_cast<unsigned char>(m_text[1]) == 0xBB && static_cast<unsigned char>(m_text[2]) == 0xBF) {
        m_pos = 3;
    }
    while (ReadSectionHeader()) {
        int result;
        do {
            result = ReadKey(m_sections);
        } while (result == kKeyMore);
        if (result == kKeyEnd) break;
    }
    ZV_FREE(m_text);
    m_text = nullptr;
    m_textLength = 0;
    return true;
}

IniSection* IniFile::FindSection(const char* name) const {
    if (name == nullptr) return nullptr;
    for (IniSection* section = m_sections; section != nullptr; section = section->next) {
        if (std::strcmp(section->name, name) == 0) return section;
    }
    return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const {
    IniSection* found = FindSection(section);
    if (found == nullptr || key == nullptr) return nullptr;
    for (IniKey* entry = found->keys; entry != nullptr; entry = entry->next) {
        if (std::strcmp(entry->name, key) == 0) return entry;
    }
    return nullptr;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* def) const {
    IniKey* entry = FindKey(section, key);
    return entry != nullptr ? entry->value : def;
}

int IniFile::ReadInt(const char* section, const char* key, int def) const {
    IniKey* entry = FindKey(section, key);
    if (entry == nullptr) return def;
    long value = std::strtol(entry->value, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool IniFile::WriteString(const char* section, const char* key, const char* value) {
    m_changed = true;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key != nullptr && value != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 &&
            std::strcmp(value, "NOW") == 0) {
            ZV_FREE(Serialise());
        }
        return true;
    }
    if (section == nullptr || key == nullptr) return false;

    char* copy = CopyText(value);
    if (copy == nullptr) return false;
    IniSection* found = FindSection(section);
    if (found != nullptr) {
        for (IniKey* entry = found->keys; entry != nullptr; entry = entry->next) {
            if (std::strcmp(entry->name, key) == 0) {
                ZV_FREE(entry->value);
                entry->value = copy;
                return true;
            }
        }
    } else {
        found = NewSection(CopyText(section));
        if (found == nullptr || found->name == nullptr) {
            if (found != nullptr) FreeSection(found);
            ZV_FREE(copy);
            return false;
        }
        found->next = m_sections;
        m_sections = found;
    }
    return PrependKey(found, CopyText(key), copy);
}

bool IniFile::DeleteKey(const char* section, const char* key) {
    IniSection* found = FindSection(section);
    if (found == nullptr || key == nullptr) return false;
    for (IniKey** link = &found->keys; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, key) == 0) {
            IniKey* gone = *link;
            *link = gone->next;
            FreeKey(gone);
            m_changed = true;  // so that the removal reaches the file
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* name) {
    if (name == nullptr) return false;
    for (IniSection** link = &m_sections; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, name) == 0) {
            IniSection* gone = *link;
            *link = gone->next;
            FreeSection(gone);
            m_changed = true;
            return true;
        }
    }
    return false;
}

char* IniFile::Serialise() {
    size_t size = 0;
    for (IniSection* section = m_sections; section != nullptr; section = section->next) {
        size += std::strlen(section->name) + 4;
        for (IniKey* key = section->keys; key != nullptr; key = key->next) {
            size += std::strlen(key->name) + EncodedLength(key->value) + 3;
        }
    }
    char* text = static_cast<char*>(ZV_ALLOC(size + 1, true));
    if (text == nullptr) return nullptr;
    char* out = text;
    for (IniSection* section = m_sections; section != nullptr; section = section->next) {
        size_t n = std::strlen(section->name);
        *out++ = '[';
        std::memcpy(out, section->name, n);
        out += n;
        *out++ = ']';
        *out++ = '\r';
        *out++ = '\n';
        for (IniKey* key = section->keys; key != nullptr; key = key->next) {
            n = std::strlen(key->name);
            std::memcpy(out, key->name, n);
            out += n;
            *out++ = '=';
            out = EncodeValue(out, key->value);
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    *out = '\0';
    if (m_changed && m_fileName != nullptr && WriteDocumentFile(m_fileName, text, size)) m_changed = false;
    return text;
}

void TrimCopy(char** slot, const char* text) {
    ZV_FREE(*slot);
    *slot = nullptr;
    if (text == nullptr) text = "";
    // Bytes are compared as signed values on purpose: bytes of 128 and above
    // at either end are trimmed along with spaces and control characters.
    auto below = [](char c) { return static_cast<signed char>(c) < '!'; };
    const char* start = text;
    const char* end = text + std::strlen(text);
    while (start < end && below(*start)) ++start;
    while (end > start && below(end[-1])) --end;
    *slot = MemoryManager_CopyRange(start, static_cast<size_t>(end - start));
}
