// The extension packages the game data describes: packages of library files,
// each with its functions (and constants, which only the stream form
// carries), held in one process-wide table filled from the "EXTN" chunk.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CStream;

// An owned copy of a text that may be absent.
class ExtensionText {
public:
    void Set(const char* text) {
        present_ = text != nullptr;
        text_ = text ? text : "";
    }
    const char* Get() const { return present_ ? text_.c_str() : nullptr; }
    bool IsEmpty() const { return !present_ || text_.empty(); }

private:
    std::string text_;
    bool present_ = false;
};

constexpr int32_t EXTENSION_STREAM_VERSION = 700;
constexpr int EXTENSION_MAX_ARG_TYPES = 16;

class CExtensionConstant {
public:
    ExtensionText name;
    ExtensionText value;
    bool ReadFromStream(CStream* stream);
};

class CExtensionFunction {
public:
    CExtensionFunction();
    ExtensionText name;
    ExtensionText externalName;
    int32_t kind = 0;
    int32_t id = 0;
    int32_t argCount = -1;
    int32_t returnType = 2;
    // 1 string, 2 real; an index past the kept types answers 2.
    int32_t GetArgType(int i) const { return i >= 0 && i < EXTENSION_MAX_ARG_TYPES ? argTypes_[i] : 2; }
    void SetArgType(int i, int32_t type) {
        if (i >= 0 && i < EXTENSION_MAX_ARG_TYPES) argTypes_[i] = type;
    }
    bool ReadFromStream(CStream* stream);

private:
    int32_t argTypes_[EXTENSION_MAX_ARG_TYPES];
};

class CExtensionFile {
public:
    ExtensionText fileName;
    ExtensionText initName;
    ExtensionText finalName;
    int32_t kind = 0;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
    std::vector<std::unique_ptr<CExtensionConstant>> constants;

    void ResizeFunctions(int32_t count);
    void ResizeConstants(int32_t count);
    CExtensionFunction* FindFunction(const char* name) const;
    bool ReadFromStream(CStream* stream);
};

class CExtensionPackage {
public:
    CExtensionPackage();
    ExtensionText name;
    ExtensionText secondText;
    ExtensionText thirdText;
    std::vector<std::unique_ptr<CExtensionFile>> files;

    void ResizeFiles(int32_t count);
    CExtensionFunction* FindFunction(const char* name) const;
    CExtensionFunction* FindFunctionById(int32_t id) const;
};

// The package table: slots may be null (no record, or dropped).
extern std::vector<std::unique_ptr<CExtensionPackage>> Extension_Packages;

// Empties the package table and the bindings.
void Extension_Reset();
// Extension_GetNameById: the first non-empty name of a function with that
// id, or null.
const char* Extension_GetNameById(int32_t id);
