#include "presets/PresetFile.h"

#include "core/JsonTextCursor.h"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const presetExtension = ".krmpreset";

// Longest stem of a preset file name. The temporary sibling adds a dot, a
// "_temp" marker with up to eight hexadecimal digits and a possible counter to
// the stem; 200 bytes keep both names under the usual limit of 255 bytes.
constexpr size_t maxFileStemBytes = 200;

// Numbers are written and read with '.' whatever the process locale says: a
// host running with a decimal comma must still write and read 0.5.
std::string formatNumber (double value)
{
    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 10);
    return std::string (buffer, result.ptr);
}

double readDecimalPrefix (const std::string& run)
{
    static const locale_t classicLocale = newlocale (LC_ALL_MASK, "C", static_cast<locale_t> (nullptr));
    // Overflow gives infinity of the sign, underflow zero; no prefix gives 0.
    return strtod_l (run.c_str(), nullptr, classicLocale);
}

int truncateToInt (double value)
{
    if (! (value == value))
        return 0;
    if (value >= (double)std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (value <= (double)std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int)value;
}

class PresetReader : private JsonTextCursor
{
public:
    explicit PresetReader (const std::string& textToRead)
        : JsonTextCursor (textToRead)
    {
    }

    // Returns an empty text on success, else the failure message.
    std::string read (PresetData& preset)
    {
        skipWhitespace();
        if (! consume ('{'))
            return "expected {";

        for (;;)
        {
            skipWhitespace();
            if (consume ('}'))
                return preset.plugin.empty() ? "missing plugin" : "";

            std::string key;
            if (! readString (key))
                return "bad key";

            skipWhitespace();
            if (! consume (':'))
                return "expected :";

            if (key == "values")
            {
                if (auto failure = readValues (preset.values); ! failure.empty())
                    return failure;
            }
            else if (key == "format")
            {
                double number = 0.0;
                if (! readNumber (number))
                    return "bad format";
                preset.format = truncateToInt (number);
            }
            else
            {
                std::string value;
                skipWhitespace();
                if (! readString (value))
                    return "bad string for " + key;
                if (auto* field = stringField (preset, key))
                    *field = std::move (value);
            }

            skipWhitespace();
            consume (',');
        }
    }

private:
    std::string readValues (ParamValueMap& values)
    {
        skipWhitespace();
        if (! consume ('{'))
            return "values not object";

        for (;;)
        {
            skipWhitespace();
            if (consume ('}'))
                return {};

            std::string path;
            if (! readString (path))
                return "bad value key";

            skipWhitespace();
            if (! consume (':'))
                return "expected : in values";

            double number = 0.0;
            if (! readNumber (number))
                return "bad number for " + path;

            values[path] = number;
            skipWhitespace();
            consume (',');
        }
    }

    static std::string* stringField (PresetData& preset, const std::string& key)
    {
        if (key == "plugin")
            return &preset.plugin;
        if (key == "pluginVersion")
            return &preset.pluginVersion;
        if (key == "name")
            return &preset.name;
        if (key == "author")
            return &preset.author;
        if (key == "tags")
            return &preset.tags;
        if (key == "notes")
            return &preset.notes;
        return nullptr;
    }

    bool readString (std::string& result)
    {
        if (! consume ('"'))
            return false;

        while (! atEnd())
        {
            const char c = text[pos++];

            if (c == '"')
                return true;

            if (c == '\\' && ! atEnd())
                readEscape (result);
            else
                result += c;
        }

        return false;
    }

    // After a backslash: JSON's escapes, a \u one as UTF-8 (half a surrogate
    // pair alone, which UTF-8 cannot hold, as U+FFFD). Any other byte, and a
    // "u" without four hexadecimal digits, stands for itself.
    void readEscape (std::string& result)
    {
        const char escaped = text[pos++];
        int unit = -1;
        if (const int byte = escapedByte (escaped); byte >= 0)
            result += (char)byte;
        else if (escaped == 'u' && (unit = readHexUnit()) >= 0)
            appendUtf8 (result, readEscapedCharacter (unit));
        else
            result += escaped;
    }

    static bool isNumberByte (char c)
    {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    bool readNumber (double& number)
    {
        skipWhitespace();
        const auto start = pos;
        while (! atEnd() && isNumberByte (text[pos]))
            ++pos;

        if (pos == start)
            return false;

        number = readDecimalPrefix (text.substr (start, pos - start));
        return true;
    }
};

bool isSafeFileNameByte (unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
           c == '.' || c == '_';
}

// Writes the bytes to a new file and on to the disk; the system's reason when
// that fails, else empty. Short writes are continued, so a full disk or a
// size limit ends in the error that says so.
std::string writeWholeFile (const juce::File& file, const std::string& bytes)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return std::strerror (errno);

    std::string failure;
    for (size_t done = 0; done < bytes.size();)
    {
        const auto written = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            failure = written < 0 ? std::strerror (errno) : "nothing more could be written";
            break;
        }
        done += (size_t)written;
    }

    if (failure.empty() && ::fsync (fd) != 0)
        failure = std::strerror (errno);
    if (::close (fd) != 0 && failure.empty())
        failure = std::strerror (errno);
    return failure;
}

std::string withCrLf (const std::string& text)
{
    std::string result;
    result.reserve (text.size() + text.size() / 16);

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            result += '\r';
        result += text[i];
    }

    return result;
}
} // namespace

//==============================================================================
std::string jsonEscapeString (const std::string& text)
{
    std::string result;
    result.reserve (text.size());

    for (const char c : text)
    {
        if (c == '"')
            result += "\\\"";
        else if (c == '\\')
            result += "\\\\";
        else if (c == '\n')
            result += "\\n";
        else if (c == '\r')
            result += "\\r";
        else if (c == '\t')
            result += "\\t";
        else if ((unsigned char)c < 0x20)
        {
            // JSON allows no raw control character inside a string.
            static const char hexDigits[] = "0123456789abcdef";
            result += "\\u00";
            result += hexDigits[(unsigned char)c >> 4];
            result += hexDigits[(unsigned char)c & 0xf];
        }
        else
            result += c;
    }

    return result;
}

std::string presetToJson (const PresetData& preset)
{
    auto quoted = [] (const std::string& text) { return "\"" + jsonEscapeString (text) + "\""; };

    std::string json = "{\n";
    json += "  \"format\": " + std::to_string (preset.format) + ",\n";

    for (const auto& [key, value] :
         {std::pair{"plugin", &preset.plugin}, std::pair{"pluginVersion", &preset.pluginVersion},
          std::pair{"name", &preset.name}, std::pair{"author", &preset.author}, std::pair{"tags", &preset.tags},
          std::pair{"notes", &preset.notes}})
        json += std::string ("  \"") + key + "\": " + quoted (*value) + ",\n";

    json += "  \"values\": {\n";

    size_t remaining = preset.values.size();
    for (const auto& [path, value] : preset.values)
        json += "    " + quoted (path) + ": " + formatNumber (value) + (--remaining > 0 ? ",\n" : "\n");

    json += "  }\n}\n";
    return json;
}

bool parsePresetJson (const std::string& text, PresetData& preset, std::string* error)
{
    preset = PresetData();
    const auto failure = PresetReader (text).read (preset);

    if (failure.empty())
        return true;

    if (error != nullptr)
        *error = failure;
    return false;
}

std::string makePresetFileName (const std::string& presetName)
{
    std::string stem;
    stem.reserve (presetName.size());

    for (const char c : presetName)
        stem += isSafeFileNameByte ((unsigned char)c) ? c : '_';

    // Every byte is ASCII now, so a cut never splits a character.
    if (stem.size() > maxFileStemBytes)
        stem.resize (maxFileStemBytes);

    while (! stem.empty() && (stem.back() == '.' || stem.back() == ' '))
        stem.pop_back();

    if (stem.empty())
        stem = "Untitled";

    return storablePresetFileName (stem, presetExtension);
}

std::string storablePresetFileName (std::string stem, const std::string& extension)
{
    if (stem.size() > maxFileStemBytes)
    {
        // Cut before a character that would not fit whole.
        auto cut = maxFileStemBytes;
        while (cut > 0 && ((unsigned char)stem[cut] & 0xc0) == 0x80)
            --cut;
        stem.resize (cut);
    }

    // Only a stem that starts with a dot can be shaped like a temporary file.
    if (isStoreTemporaryFileName (juce::String::fromUTF8 ((stem + extension).c_str())))
        stem[0] = '_';

    return stem + extension;
}

std::string presetFileSizeRefusal()
{
    return "larger than " + std::to_string (maxUserPresetFileSize >> 20) + " MiB";
}

bool writePresetFile (const juce::File& target, const std::string& text, std::string* error)
{
    return replaceFileContent (target, withCrLf (text), error);
}

bool replaceFileContent (const juce::File& target, const std::string& bytes, std::string* error)
{
    // A file the scan refuses would take the place of the preset it replaces.
    if ((juce::int64)bytes.size() > maxUserPresetFileSize)
    {
        if (error != nullptr)
            *error = presetFileSizeRefusal();
        return false;
    }

    // Who may read a preset is the user's choice: the replacement keeps it.
    struct stat targetInfo = {};
    const bool replacing =
        ::stat (target.getFullPathName().toRawUTF8(), &targetInfo) == 0 && S_ISREG (targetInfo.st_mode);

    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    const auto& file = temporary.getFile();
    auto failure = writeWholeFile (file, bytes);

    // A full disk or a failing device may still leave a short file: only a
    // file that reads back as the whole text may replace the target.
    if (failure.empty())
    {
        juce::MemoryBlock written;
        const bool same = file.loadFileAsData (written) && written.getSize() == bytes.size() &&
                          (bytes.empty() || std::memcmp (written.getData(), bytes.data(), bytes.size()) == 0);
        if (! same)
            failure = "the written file reads back different";
    }

    // Only now: the file had to be readable for the check above.
    if (failure.empty() && replacing && ::chmod (file.getFullPathName().toRawUTF8(), targetInfo.st_mode & 0777) != 0)
        failure = std::string ("cannot keep the file's permissions (") + std::strerror (errno) + ")";

    if (failure.empty())
    {
        errno = 0;
        if (! temporary.overwriteTargetFileWithTemporary())
            failure = std::string ("cannot take the place of the file") +
                      (errno != 0 ? std::string (" (") + std::strerror (errno) + ")" : std::string());
    }

    temporary.deleteTemporaryFile();
    if (! failure.empty() && error != nullptr)
        *error = failure;
    return failure.empty();
}

bool isStoreTemporaryFileName (const juce::String& fileName)
{
    // juce::TemporaryFile with useHiddenFile names it ".", the target's stem,
    // "_temp" and a random int in lower-case hexadecimal (one to eight
    // digits); when that name is taken it appends a counter from 2, after an
    // underscore when the hexadecimal ends in a digit; then the target's
    // extension.
    static const std::regex pattern (
        R"(\.[\s\S]*_temp([0-9a-f]{1,8}|[0-9a-f]{0,7}[a-f][0-9]+|[0-9a-f]{0,7}[0-9]_[0-9]+))");

    // Bytes, not characters: a name from the file system need not be UTF-8.
    const std::string name (fileName.toRawUTF8());
    const auto extension = name.rfind ('.');
    return extension != std::string::npos && extension > 0 && std::regex_match (name.substr (0, extension), pattern);
}
