#pragma once

#include "presets/PresetFile.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

// One row of the editor's preset list.
struct PresetEntry
{
    juce::String name;
    juce::String author;
    juce::String tags;
    bool isFactory = false;
    juce::File path;                    // the user file; empty for factory entries
    const char* resourceName = nullptr; // the embedded resource; factory entries only
};

// A view of an embedded resource table: the plug-in's own, or a stand-in a
// test builds with or without a given resource.
struct EmbeddedResourceTable
{
    int count = 0;
    const char* const* resourceNames = nullptr;
    const char* const* fileNames = nullptr;
    // The bytes of a resource by its name, with their count; null when absent.
    std::function<const char*(const char* resourceName, int& size)> lookup;
};

EmbeddedResourceTable getEmbeddedResourceTable();

using PresetLogFunction = std::function<void (const juce::String&)>;

// The embedded presets whose file names end in ".krmpreset", in natural order
// of those names. A resource without bytes is skipped silently; one that does
// not parse is logged and skipped.
std::vector<PresetEntry> scanFactoryPresets (const EmbeddedResourceTable& table, const PresetLogFunction& log);

// What the files of a user folder held when a scan last read them, so that
// the next scan through it reads again only the files that changed since:
// with thousands of presets a refresh or a save then costs a listing of the
// folder instead of a parse of every file. A file counts as unchanged while
// its device, inode, size, modification time and status-change time are all
// the same and its last change came at least trustAfterChange before it was
// read; a change within the file system's timestamp resolution of a read
// could otherwise leave every time as it was. Not for use by two threads at
// once.
struct UserPresetScanCache
{
    struct FileState
    {
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modified = 0, changed = 0; // times in nanoseconds

        bool operator== (const FileState& other) const;
    };

    struct Known
    {
        FileState state;
        juce::int64 readAt = 0;           // nanoseconds, the clock of the file times
        std::optional<PresetEntry> entry; // nothing for a file that is no preset of ours
    };

    juce::int64 trustAfterChange = 2'000'000'000; // nanoseconds
    juce::File folder;
    std::string pluginName;
    std::unordered_map<juce::String, Known> files; // by file name
};

// The files directly inside the folder whose names end in ".krmpreset" (any
// letter case), ordered by path ignoring case. Only regular files (a link is
// followed) of at most maxUserPresetFileSize are read, so a pipe, a device or
// a huge file can neither block nor exhaust the scan; every other match, and
// every file that is not a preset of pluginName, is logged and left out.
// Temporary files of an interrupted store are left out silently.
// An invalid or missing folder gives no entries. With a cache, files it
// knows unchanged are not read again, and it is left knowing the folder's
// files as listed now.
std::vector<PresetEntry> scanUserPresets (const juce::File& folder, const std::string& pluginName,
                                          const PresetLogFunction& log, UserPresetScanCache* cache = nullptr);

// A user file's preset as read, and the entry the list shows for it.
struct UserPreset
{
    PresetData preset;
    PresetEntry entry;
};

// The preset in a user file, read as the scan reads it; nothing when the file
// holds no preset of pluginName.
std::optional<UserPreset> readUserPreset (const juce::File& file, const std::string& pluginName);

// Text from a preset file as a framework string. The bytes are not trusted
// to be UTF-8: each byte that starts no valid character becomes U+FFFD, so a
// name saved in another encoding stays readable and usable.
juce::String stringFromPresetBytes (const std::string& bytes);

// " (reason)" to end a log line with, or nothing when no reason is given.
juce::String reasonSuffix (const std::string& reason);

// The name the list shows for a user preset: its own, else the file name
// without the extension.
juce::String listedUserPresetName (const PresetData& preset, const juce::File& file);

// The first of "<stem><extension>", "<stem> 2<extension>", "<stem> 3<extension>",
// ... (stem and extension those of fileName) in the folder that does not exist
// or that mayReplace (when given) accepts; an invalid File when all of the
// first thousand are taken.
juce::File findFreePresetFile (const juce::File& folder, const juce::String& fileName,
                               const std::function<bool (const juce::File&)>& mayReplace = {});

// The path a log line names for a store into the folder: the target when one
// was found, else where the file name would have gone in the folder, else the
// bare file name when there is no folder.
juce::String presetTargetPath (const juce::File& target, const juce::File& folder, const juce::String& fileName);

// The first entry whose name equals the given one exactly, or -1.
int findPresetIndexByName (const std::vector<PresetEntry>& presets, const juce::String& name);

// The folder for user presets, "Korrimath/Vantorel/Presets" under the user's
// configuration folder ($XDG_CONFIG_HOME when it holds an absolute path, else
// ~/.config), created when missing. An invalid File when there is no home
// to put it in or it cannot be created: never a folder at the file-system
// root.
juce::File getUserPresetFolderPath();

// The embedded "00 Init.krmpreset", parsed; nothing when the table lacks it
// or it does not parse.
std::optional<PresetData> readFactoryInitPreset (const EmbeddedResourceTable& table);

// The text of a user file as the scan reads it: a byte-order mark dropped,
// UTF-16 turned into UTF-8, cut at the first NUL. Nothing when the file is
// not a regular file of at most maxUserPresetFileSize bytes or cannot be read.
std::optional<std::string> readUserPresetText (const juce::File& file);
