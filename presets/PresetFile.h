#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>

// Parameter path to value, ordered by byte-wise comparison of the path.
using ParamValueMap = std::map<std::string, double>;

// One preset file's content. Text fields are UTF-8 bytes, passed through
// unvalidated.
struct PresetData
{
    std::string plugin;
    std::string pluginVersion;
    int format = 1;
    std::string name;
    std::string author;
    std::string tags;
    std::string notes;
    ParamValueMap values;
};

// The preset as JSON text in the fixed layout: two-space indentation, one
// line feed after every line, numbers with 10 significant digits.
std::string presetToJson (const PresetData& preset);

// A string's escaped form as it goes between quotation marks: the quotation
// mark, the backslash and every control character (U+0000 to U+001F) are
// escaped, so the text is JSON.
std::string jsonEscapeString (const std::string& text);

// Reads a preset from its text with a lenient JSON reader (raw control
// characters in strings, as older files hold them, are taken as they are).
// Returns false with the reason in error (when given) if the text is not a
// preset; the record then holds whatever was read before the failure.
bool parsePresetJson (const std::string& text, PresetData& preset, std::string* error = nullptr);

// The file name (with extension) for a preset name: safe bytes only, never
// empty, short enough for the file system together with its temporary
// sibling, and never one the scan hides.
std::string makePresetFileName (const std::string& presetName);

// A file name the stores can put in place and the scan lists: the stem cut
// at a character boundary to the length makePresetFileName allows, and a name
// shaped like a store's temporary file (which the scan hides) made visible by
// a '_' in place of its leading dot.
std::string storablePresetFileName (std::string stem, const std::string& extension);

// The largest preset file: the scan reads none bigger, and no store writes one.
constexpr juce::int64 maxUserPresetFileSize = 1 << 20;

// Why a file or a text is refused for being over maxUserPresetFileSize.
std::string presetFileSizeRefusal();

// Stores the text in the target file with CR LF line ends, through a hidden
// temporary file beside it that replaces the target only once the whole text
// is on disk. A replaced file keeps its permissions; a new one gets the
// usual ones. On failure the target is untouched, no temporary file stays and
// error (when given) holds the reason. A text that would make the file larger
// than maxUserPresetFileSize is refused: the scan could not read it.
bool writePresetFile (const juce::File& target, const std::string& text, std::string* error = nullptr);

// Stores the bytes as they are in the target file, by the same safe
// replacement and under the same size limit as writePresetFile.
bool replaceFileContent (const juce::File& target, const std::string& bytes, std::string* error = nullptr);

// Whether a file name is that of a hidden temporary file the two stores
// above make beside their target. One left by an interrupted store may hold
// a whole preset, but it is no preset of the user's.
bool isStoreTemporaryFileName (const juce::String& fileName);
