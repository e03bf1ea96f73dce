#pragma once

#include <juce_core/juce_core.h>

// The folder of the plug-in's log files, "Korrimath_Vantorel" under the
// temporary folder, made private to this user.
//
// The temporary folder is shared by every user of the machine, so the folder
// is created with mode 0700, and a folder that is a symbolic link, is not a
// directory or belongs to another user is refused. Returns an invalid File
// when the folder cannot be used; the caller then writes no log.
juce::File openPrivateLogFolder();

// The same rule for any parent folder (tests use their own).
juce::File openPrivateLogFolder (const juce::File& parent);
