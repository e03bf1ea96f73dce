#include "core/LogFolder.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

juce::File openPrivateLogFolder()
{
    return openPrivateLogFolder (juce::File::getSpecialLocation (juce::File::tempDirectory));
}

juce::File openPrivateLogFolder (const juce::File& parent)
{
    const auto folder = parent.getChildFile ("Korrimath_Vantorel");
    const auto path = folder.getFullPathName().toRawUTF8();

    if (::mkdir (path, 0700) != 0 && errno != EEXIST)
        return {};

    // lstat does not follow a link: a link planted at the folder's name is refused.
    struct stat info
    {
    };
    if (::lstat (path, &info) != 0)
        return {};

    if (! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid())
        return {};

    if ((info.st_mode & 0077) != 0 && ::chmod (path, 0700) != 0)
        return {};

    return folder;
}
