#pragma once
// The game's stored settings: a typed key-value store (int, float, string) kept in
// <dataDir>/settings.json. Saving is durable: at every instant, including a crash or power loss in the
// middle of a save, the directory holds a settings.json (or, before the first save, a
// settings.json.bak) that reads back as either the previous or the new contents. Loading never throws
// and survives any file content: unreadable files are moved aside and the backup or the defaults used.
#include <map>
#include <string>

namespace eng {

class Settings {
public:
    // Reads return defaultValue for an absent key and for a key stored with another type.
    int GetInt(const std::string& key, int defaultValue = 0) const;
    float GetFloat(const std::string& key, float defaultValue = 0.0f) const;
    std::string GetString(const std::string& key, std::string defaultValue = "") const;

    // A key has one type at a time: setting it removes it from the other two types. Setting a key to
    // the value it already has changes nothing and does not make the store dirty. A non-finite float
    // cannot be stored in the file, so SetFloat ignores it (with a warning) and keeps the old value.
    void SetInt(const std::string& key, int value);
    void SetFloat(const std::string& key, float value);
    void SetString(const std::string& key, const std::string& value);

    bool HasKey(const std::string& key) const;
    void DeleteKey(const std::string& key);
    void DeleteAll();

    // Uses dataDir (created with its parents if missing) and replaces the store with what
    // dataDir/settings.json holds, falling back to settings.json.bak, then to an empty store. Returns
    // true when a file was read cleanly or none existed; false when a file was moved aside or an entry
    // dropped, in which case the store is dirty so that the next save writes a clean file.
    bool Open(const std::string& dataDir);

    // Writes the store durably; see the file comment. On failure the files on disk are left as they
    // were, the store stays dirty, and false is returned; an error naming the path is logged for the
    // first failure of a run of them only, and an info line when saving works again.
    bool Save();
    // Saves when anything changed since the last successful Save or Open; true when nothing needed
    // saving. Meant to be called at the end of every frame, so one frame's changes become one write.
    // After a failed save it retries after 1, 3, 7, ... calls (at most 511) rather than every frame,
    // so a full or read-only disk does not write an error line per frame.
    bool SaveIfDirty();
    bool Dirty() const { return dirty_; }
    // The last save failed: progress made since is not on disk (the game says so on screen).
    bool SaveFailing() const { return saveFailing_; }

    // The data directory given to Open (empty until then): other stored data lives beside the settings.
    const std::string& DataDir() const { return dataDir_; }
    // dataDir/settings.json; empty until Open.
    const std::string& Path() const { return path_; }
    // What Save writes: the stored values as the text of settings.json.
    std::string Contents() const { return Serialise(); }

private:
    bool OpenUnguarded(const std::string& dataDir);
    bool SaveUnguarded(std::string& error);
    std::string Serialise() const;

    // Invariant: a key is in at most one of the three maps. std::map keeps keys sorted, so saved files
    // list them in a stable order.
    std::map<std::string, int> ints_;
    std::map<std::string, float> floats_;
    std::map<std::string, std::string> strings_;
    std::string dataDir_;
    std::string path_;
    // path_ with symbolic links followed: the file actually read, saved and backed up.
    std::string target_;
    bool dirty_ = false;
    bool saveFailing_ = false;
    int failedAutoSaves_ = 0;
    int autoSavesToSkip_ = 0;
};

}  // namespace eng
