// INI-style access to the current user's registry. Keys live in one text store below the
// per-user configuration folder; every write replaces the store atomically.
#pragma once

#include <string>

namespace glim {

// The store's folder: $GLIMMORA_REGISTRY_DIR, else $XDG_CONFIG_HOME/glimmora, else
// ~/.config/glimmora. SetRegistryFolder overrides it (tests); "" goes back to the default.
std::string RegistryFolder();
void SetRegistryFolder(const std::string& folder);
std::string RegistryFile();  // RegistryFolder() + "/registry.ini"

class TRegIniFile {
public:
    // Opens the key path below HKEY_CURRENT_USER, creating the missing keys.
    explicit TRegIniFile(const std::string& FileName);
    const std::string& FileName() const { return key_; }

    // A missing section or value gives Default; text that is no integer gives Default;
    // a value stored with another type raises ERegistryException "Invalid data type for 'Name'".
    int ReadInteger(const std::string& Section, const std::string& Ident, int Default);
    void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
    std::string ReadString(const std::string& Section, const std::string& Ident,
                           const std::string& Default);
    void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value);
    // Stores a value of another type (binary) — what a foreign program may have left there.
    void WriteBinaryData(const std::string& Section, const std::string& Ident, const std::string& bytes);
    bool ValueExists(const std::string& Section, const std::string& Ident);

private:
    std::string key_;
};

}  // namespace glim
