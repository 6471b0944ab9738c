// An INI document in memory: sections of keys with text values, parsed from a
// file or a text and written back in one fixed layout:
//
//   [section]<CR><LF>
//   key="value"<CR><LF>
//
// Sections and keys are kept in singly linked lists with new entries at the
// front, so a parsed document holds them in the reverse of their text order,
// and loading then saving a file reverses its sections and keys. That is the
// document's long-standing behaviour, kept on purpose.
//
// Values holding a double quote or a line break are written in a form that
// reads back unchanged: a value with a double quote (and no apostrophe or line
// break) goes between apostrophes; any other such value goes between
// backquotes with \\, \`, \n and \r escapes. Every other value is written
// between double quotes exactly as before, and files written by people read
// as they always did (only a value that starts with a backquote now means the
// escaped form).
#pragma once

struct IniKey {
    IniKey* next;
    char* name;
    char* value;
};

struct IniSection {
    IniSection* next;
    IniKey* keys;
    char* name;
};

class IniFile {
public:
    // An empty document without a file name (fill it with OpenFromString).
    IniFile();
    // Keeps a copy of the name and parses the file when it exists (save area
    // first, then the game bundle); the read flag makes no difference. A
    // missing file leaves an empty document.
    IniFile(const char* fileName, bool read);
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses a copy of the text into the document.
    bool OpenFromString(const char* text);

    // First entry in list order with exactly that name (case-sensitive).
    IniSection* FindSection(const char* name) const;
    IniKey* FindKey(const char* section, const char* key) const;

    // The stored value itself (not a copy), or the default.
    const char* ReadString(const char* section, const char* key, const char* def) const;
    // The value's leading base-10 integer (0 when there is none), or the default.
    int ReadInt(const char* section, const char* key, int def) const;
    // Stores a copy of the value (the empty text for null), creating the
    // section and key at the front of their lists when missing. False for a
    // null section or key name. ("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW")
    // stores nothing and saves the document at once.
    bool WriteString(const char* section, const char* key, const char* value);
    // Remove the first match and everything it owns; true when something went.
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* name);

    // The saved text, a memory-manager block the caller frees. When the
    // document changed and has a file name, it is first written to the save
    // area (folders created); the changed mark clears once the write succeeded.
    char* Serialise();

    const char* FileName() const { return m_fileName; }
    IniSection* Sections() const { return m_sections; }
    bool Changed() const { return m_changed; }

private:
    bool Parse();
    void SkipBlanks(bool* crossedLineBreak);
    bool ReadSectionHeader();
    int ReadKey(IniSection* section);

    char* m_fileName = nullptr;
    int m_textLength = 0;
    IniSection* m_sections = nullptr;
    int m_pos = 0;
    char* m_text = nullptr;  // only while parsing
    int m_line = 0;          // counted while parsing, otherwise unused
    bool m_changed = false;
};

// Frees the text held in *slot and stores a copy of `text` without its leading
// and trailing bytes below '!' (the empty text when nothing is left).
void TrimCopy(char** slot, const char* text);
// The constants code knows the same routine by this name.
inline void StrTrimCopy(char** slot, const char* text) { TrimCopy(slot, text); }
