#include "presets/PresetLibrary.h"

#include "core/Utf8Check.h"
#include "presets/PresetIdentity.h"

#include <BinaryData.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const presetExtension = ".krmpreset";
const char* const initPresetFileName = "00 Init.krmpreset";
// Numbered names tried for a new file before giving up.
constexpr int maxPresetFileNumber = 1000;

bool hasPresetExtension (const juce::String& fileName)
{
    return fileName.endsWithIgnoreCase (presetExtension);
}

// A listed entry carries what the identity would hold after loading it, so
// the list finds the current preset again by its name.
void limitEntryIdentity (PresetEntry& entry)
{
    auto limited = limitPresetIdentity ({entry.name, entry.author, entry.tags, false});
    entry.name = std::move (limited.name);
    entry.author = std::move (limited.author);
    entry.tags = std::move (limited.tags);
}

// The home folder from $HOME, else from the password database; empty when
// neither names one.
juce::String findHomeFolder()
{
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != 0)
        return juce::String::fromUTF8 (home);

    long bufferSize = sysconf (_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer ((size_t)(bufferSize > 0 ? bufferSize : 16384));
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r (getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
        result->pw_dir != nullptr)
        return juce::String::fromUTF8 (result->pw_dir);

    return {};
}

// Where the user's settings live: $XDG_CONFIG_HOME when it is absolute,
// else ~/.config; invalid when the home is unknown. Neither may be the root
// itself: the presets never go into a folder at the root.
juce::File findConfigFolder()
{
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        if (const juce::File folder (juce::String::fromUTF8 (config)); folder.getParentDirectory() != folder)
            return folder;

    const auto home = findHomeFolder();
    if (! juce::File::isAbsolutePath (home))
        return {};

    const juce::File homeFolder (home);
    if (homeFolder.getParentDirectory() == homeFolder)
        return {};

    return homeFolder.getChildFile (".config");
}

// UTF-16 text after its byte-order mark, as UTF-8 up to its first NUL. A
// surrogate pair is one character; half of one alone becomes U+FFFD.
std::string utf8FromUtf16 (const unsigned char* bytes, size_t size)
{
    const bool bigEndian = bytes[0] == 0xfe;
    const auto unitAt = [&] (size_t at)
    { return bigEndian ? (unsigned)bytes[at] << 8 | bytes[at + 1] : (unsigned)bytes[at + 1] << 8 | bytes[at]; };
    const auto isFirstHalf = [] (unsigned unit) { return unit >= 0xd800 && unit <= 0xdbff; };
    const auto isSecondHalf = [] (unsigned unit) { return unit >= 0xdc00 && unit <= 0xdfff; };

    std::string text;
    for (size_t at = 2; at + 1 < size; at += 2)
    {
        auto character = unitAt (at);
        if (character == 0)
            break;

        if (isFirstHalf (character) && at + 3 < size && isSecondHalf (unitAt (at + 2)))
        {
            character = 0x10000 + ((character - 0xd800) << 10) + (unitAt (at + 2) - 0xdc00);
            at += 2;
        }
        else if (isFirstHalf (character) || isSecondHalf (character))
        {
            character = 0xfffd;
        }

        char encoded[8] = {};
        juce::CharPointer_UTF8 writer (encoded);
        writer.write ((juce::juce_wchar)character);
        text.append (encoded, (size_t)(writer.getAddress() - encoded));
    }

    return text;
}

struct ListedFile
{
    juce::String name;
    juce::File file;
    std::optional<UserPresetScanCache::FileState> state; // nothing when it could not be examined
    std::u32string foldedName; // each character as the framework's comparison ignoring case sees it
};

UserPresetScanCache::FileState fileStateOf (const struct stat& info)
{
    const auto nanoseconds = [] (const timespec& time)
    { return (juce::int64)time.tv_sec * 1'000'000'000 + time.tv_nsec; };
    return {(juce::uint64)info.st_dev, (juce::uint64)info.st_ino, (juce::int64)info.st_size, nanoseconds (info.st_mtim),
            nanoseconds (info.st_ctim)};
}

// Now, by the clock the file system stamps its times with.
juce::int64 nowOnFileClock()
{
    timespec now = {};
    ::clock_gettime (CLOCK_REALTIME, &now);
    return (juce::int64)now.tv_sec * 1'000'000'000 + now.tv_nsec;
}

// The folder's entries a scan considers, as the framework's search for files
// found them: every name ending in the extension (any letter case) that is
// not a store's temporary file, nor a folder once a link is followed. An
// entry that cannot be examined is listed too; reading it fails, and the
// scan says so.
std::vector<ListedFile> listUserPresetFiles (const juce::File& folder)
{
    std::vector<ListedFile> files;
    DIR* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return files;

    const auto parent = juce::File::addTrailingSeparator (folder.getFullPathName());
    while (const auto* found = ::readdir (dir))
    {
        const juce::String name (juce::CharPointer_UTF8 (found->d_name));
        if (name.containsOnly (".") || ! hasPresetExtension (name) || isStoreTemporaryFileName (name))
            continue;

        ListedFile listed{name, juce::File::createFileWithoutCheckingPath (parent + name), std::nullopt, {}};
        struct stat info = {};
        if (::fstatat (::dirfd (dir), found->d_name, &info, 0) == 0)
        {
            if (S_ISDIR (info.st_mode))
                continue;
            listed.state = fileStateOf (info);
        }
        for (auto character = name.getCharPointer(); ! character.isEmpty(); ++character)
            listed.foldedName += (char32_t)juce::CharacterFunctions::toUpperCase (*character);
        files.push_back (std::move (listed));
    }

    ::closedir (dir);
    return files;
}

bool isUnchanged (const UserPresetScanCache::Known& known, const ListedFile& listed, const UserPresetScanCache& cache)
{
    return listed.state.has_value() && known.state == *listed.state &&
           known.readAt - juce::jmax (known.state.modified, known.state.changed) >= cache.trustAfterChange;
}

// A listed file read and parsed now; its state is the one seen before the
// read, so a change while reading shows at the next scan.
UserPresetScanCache::Known readListedPreset (const ListedFile& listed, const std::string& pluginName)
{
    UserPresetScanCache::Known outcome;
    outcome.state = listed.state.value_or (UserPresetScanCache::FileState{});
    outcome.readAt = nowOnFileClock();

    if (auto read = readUserPreset (listed.file, pluginName))
        outcome.entry = std::move (read->entry);
    return outcome;
}

std::string textWithoutBom (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);

    const bool utf16 = size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));
    if (utf16)
        return utf8FromUtf16 (bytes, size);

    if (size >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        data += 3;
        size -= 3;
    }

    return std::string (data, strnlen (data, size));
}
} // namespace

//==============================================================================
EmbeddedResourceTable getEmbeddedResourceTable()
{
    EmbeddedResourceTable table;
    table.count = BinaryData::namedResourceListSize;
    table.resourceNames = BinaryData::namedResourceList;
    table.fileNames = BinaryData::originalFilenames;
    table.lookup = [] (const char* name, int& size) { return BinaryData::getNamedResource (name, size); };
    return table;
}

std::vector<PresetEntry> scanFactoryPresets (const EmbeddedResourceTable& table, const PresetLogFunction& log)
{
    struct FactoryPresetFile
    {
        juce::String fileName;
        const char* resourceName;
        int tableIndex;
    };

    std::vector<FactoryPresetFile> files;
    for (int i = 0; i < table.count; ++i)
        if (const juce::String fileName (juce::CharPointer_UTF8 (table.fileNames[i])); hasPresetExtension (fileName))
            files.push_back ({fileName, table.resourceNames[i], i});

    // Names that compare alike keep their table order. (std::stable_sort's
    // temporary buffer trips the address sanitizer with this standard
    // library, so the tie is broken by the index instead.)
    std::sort (files.begin(), files.end(),
               [] (const FactoryPresetFile& a, const FactoryPresetFile& b)
               {
                   const int order = a.fileName.compareNatural (b.fileName);
                   return order != 0 ? order < 0 : a.tableIndex < b.tableIndex;
               });

    std::vector<PresetEntry> entries;
    for (const auto& file : files)
    {
        int size = 0;
        const char* data = table.lookup (file.resourceName, size);
        if (data == nullptr || size <= 0)
            continue;

        PresetData preset;
        std::string error;
        if (! parsePresetJson (std::string (data, (size_t)size), preset, &error))
        {
            log ("[PRESETS] FAILED to parse factory " + file.fileName + ": " + stringFromPresetBytes (error));
            continue;
        }

        PresetEntry entry;
        entry.name = stringFromPresetBytes (preset.name);
        entry.author = stringFromPresetBytes (preset.author);
        entry.tags = stringFromPresetBytes (preset.tags);
        entry.isFactory = true;
        entry.resourceName = file.resourceName;
        entries.push_back (std::move (entry));
    }

    return entries;
}

std::optional<std::string> readUserPresetText (const juce::File& file)
{
    // Opened without blocking and checked on the open descriptor, so a pipe
    // swapped in after the listing cannot stall the message thread.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    std::optional<std::string> text;
    struct stat info = {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maxUserPresetFileSize)
    {
        // Read to the end rather than trusting the size: a file that grows
        // past the limit meanwhile is refused too.
        std::string bytes;
        char chunk[1 << 16];
        bool failed = false;

        for (;;)
        {
            const auto got = ::read (fd, chunk, sizeof (chunk));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
            {
                failed = got < 0;
                break;
            }
            bytes.append (chunk, (size_t)got);
            if ((juce::int64)bytes.size() > maxUserPresetFileSize)
            {
                failed = true;
                break;
            }
        }

        if (! failed)
            text = textWithoutBom (bytes.data(), bytes.size());
    }

    ::close (fd);
    return text;
}

bool UserPresetScanCache::FileState::operator== (const FileState& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
           changed == other.changed;
}

std::vector<PresetEntry> scanUserPresets (const juce::File& folder, const std::string& pluginName,
                                          const PresetLogFunction& log, UserPresetScanCache* cache)
{
    std::vector<PresetEntry> entries;
    if (folder == juce::File() || ! folder.isDirectory())
        return entries;

    // By path with letter case ignored (the framework's comparison), then
    // exactly, so the order does not depend on the order the folder was
    // listed in. The names decide, as the folder is the same for all.
    auto files = listUserPresetFiles (folder);
    std::vector<const ListedFile*> ordered;
    for (const auto& file : files)
        ordered.push_back (&file);
    std::sort (ordered.begin(), ordered.end(),
               [] (const ListedFile* a, const ListedFile* b)
               {
                   const int folded = a->foldedName.compare (b->foldedName);
                   return folded != 0 ? folded < 0 : a->name.compare (b->name) < 0;
               });

    decltype (UserPresetScanCache::files) previous, current;
    if (cache != nullptr && cache->folder == folder && cache->pluginName == pluginName)
        previous.swap (cache->files);

    for (const auto* file : ordered)
    {
        const auto& listed = *file;
        UserPresetScanCache::Known outcome;
        const auto before = previous.find (listed.name);
        if (cache != nullptr && before != previous.end() && isUnchanged (before->second, listed, *cache))
            outcome = std::move (before->second);
        else
            outcome = readListedPreset (listed, pluginName);

        if (outcome.entry.has_value())
            entries.push_back (*outcome.entry);
        else
            log ("[PRESETS] skipping invalid/foreign user preset " + listed.file.getFullPathName());

        if (cache != nullptr && listed.state.has_value())
            current.emplace (listed.name, std::move (outcome));
    }

    if (cache != nullptr)
    {
        cache->folder = folder;
        cache->pluginName = pluginName;
        cache->files = std::move (current);
    }

    return entries;
}

std::optional<UserPreset> readUserPreset (const juce::File& file, const std::string& pluginName)
{
    UserPreset read;
    const auto text = readUserPresetText (file);
    if (! text.has_value() || ! parsePresetJson (*text, read.preset) || read.preset.plugin != pluginName)
        return std::nullopt;

    read.entry.name = listedUserPresetName (read.preset, file);
    read.entry.author = stringFromPresetBytes (read.preset.author);
    read.entry.tags = stringFromPresetBytes (read.preset.tags);
    limitEntryIdentity (read.entry);
    read.entry.path = file;
    return read;
}

juce::String stringFromPresetBytes (const std::string& bytes)
{
    if (isValidUtf8 (bytes.data(), bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());

    std::string repaired;
    repaired.reserve (bytes.size() + bytes.size() / 2);

    for (size_t at = 0; at < bytes.size();)
    {
        // The shortest valid run from here is one whole character, when one
        // starts here at all.
        size_t length = 1;
        while (length <= 4 && at + length <= bytes.size() && ! isValidUtf8 (bytes.data() + at, length))
            ++length;

        if (length <= 4 && at + length <= bytes.size())
        {
            repaired.append (bytes, at, length);
            at += length;
        }
        else
        {
            repaired += "\xef\xbf\xbd";
            ++at;
        }
    }

    return juce::String::fromUTF8 (repaired.data(), (int)repaired.size());
}

juce::String reasonSuffix (const std::string& reason)
{
    return reason.empty() ? juce::String() : " (" + stringFromPresetBytes (reason) + ")";
}

juce::String listedUserPresetName (const PresetData& preset, const juce::File& file)
{
    return preset.name.empty() ? file.getFileNameWithoutExtension() : stringFromPresetBytes (preset.name);
}

juce::File findFreePresetFile (const juce::File& folder, const juce::String& fileName,
                               const std::function<bool (const juce::File&)>& mayReplace)
{
    const auto first = folder.getChildFile (fileName);
    const auto stem = first.getFileNameWithoutExtension();
    const auto extension = first.getFileExtension();

    for (int number = 1; number <= maxPresetFileNumber; ++number)
    {
        const auto file = number == 1 ? first : folder.getChildFile (stem + " " + juce::String (number) + extension);
        if (! file.exists() || (mayReplace && mayReplace (file)))
            return file;
    }

    return {};
}

juce::String presetTargetPath (const juce::File& target, const juce::File& folder, const juce::String& fileName)
{
    if (target != juce::File())
        return target.getFullPathName();
    return folder != juce::File() ? folder.getChildFile (fileName).getFullPathName() : fileName;
}

int findPresetIndexByName (const std::vector<PresetEntry>& presets, const juce::String& name)
{
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == name)
            return (int)i;

    return -1;
}

juce::File getUserPresetFolderPath()
{
    const auto config = findConfigFolder();
    if (config == juce::File())
        return {};

    const auto folder = config.getChildFile ("Korrimath").getChildFile ("Vantorel").getChildFile ("Presets");
    folder.createDirectory();
    return folder.isDirectory() ? folder : juce::File();
}

std::optional<PresetData> readFactoryInitPreset (const EmbeddedResourceTable& table)
{
    for (int i = 0; i < table.count; ++i)
    {
        if (std::strcmp (table.fileNames[i], initPresetFileName) != 0)
            continue;

        int size = 0;
        const char* data = table.lookup (table.resourceNames[i], size);
        if (data == nullptr || size <= 0)
            return std::nullopt;

        PresetData preset;
        if (! parsePresetJson (std::string (data, (size_t)size), preset))
            return std::nullopt;

        return preset;
    }

    return std::nullopt;
}
