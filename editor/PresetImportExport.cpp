// Import and export of preset files through the system's file dialog. The
// dialog runs asynchronously; its completion does the work on the message
// thread.

#include "core/VantorelAudioProcessor.h"
#include "editor/VantorelAudioProcessorEditor.h"
#include "presets/PresetFile.h"
#include "presets/PresetLibrary.h"

#include "core/Utf8Check.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace
{
const juce::String presetPattern{"*.krmpreset"};
// Its length is what importedFileName cuts from a name that already ends in it, so such a file
// keeps its own spelling of the extension.
const juce::String presetExtension{".krmpreset"};

// Where an export is proposed: the documents folder, else the home folder,
// never the root of the file system; nothing when neither exists.
juce::File exportFolder()
{
    // The documents folder is tried first and the home folder only when it does not qualify.
    for (const auto which : {juce::File::userDocumentsDirectory, juce::File::userHomeDirectory})
    {
        const auto folder = juce::File::getSpecialLocation (which);
        // The empty File, a root and anything that is not an existing directory are all passed
        // over.
        if (folder != juce::File() && ! folder.isRoot() && folder.isDirectory())
            return folder;
    }

    // An empty File; makeExportRequest then gives the dialog no initial file.
    return {};
}

// Whether the folder holds a file whose name is not UTF-8 and that the
// framework reads as the given name (as a file dialog's answer, or from a
// folder listing): such a name reaches us as text that names no file.
bool holdsNameNotUtf8ReadAs (const juce::File& folder, const juce::String& name)
{
    // The folder is listed through POSIX so each name arrives as its raw bytes; a folder that
    // cannot be opened counts as holding no such name.
    DIR* listing = ::opendir (folder.getFullPathName().toRawUTF8());
    if (listing == nullptr)
        return false;

    bool found = false;
    while (const auto* entry = ::readdir (listing))
    {
        const auto length = std::strlen (entry->d_name);
        // A name that is valid UTF-8 decodes to itself, so a file under it would have been found
        // and cannot explain the miss.
        if (isValidUtf8 (entry->d_name, length))
            continue;
        // These are two ways the framework can turn raw bytes into text; a match by either means
        // the chosen name came from this file.
        if (juce::String::createStringFromData (entry->d_name, (int)length) == name ||
            juce::String (juce::CharPointer_UTF8 (entry->d_name)) == name)
        {
            found = true;
            break;
        }
    }

    ::closedir (listing);
    return found;
}

// Only the contents of a regular file can be a preset: reading a pipe or a
// device could block or never end.
bool isRegularFile (const juce::File& file)
{
    // Zero-initialised, so no field is read uninitialised when stat fails.
    struct stat info
    {
    };
    // A stat that fails, for example on a missing file, gives false; stat follows links, so a link
    // to a regular file passes.
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// Imported presets are stored under the extension the scan lists, and under
// a name it lists and the file system takes.
juce::String importedFileName (const juce::File& chosen)
{
    // For "Bass.json" the stem is "Bass" and the extension becomes ".krmpreset"; for
    // "Bass.krmpreset" both parts are kept as written.
    const auto name = chosen.getFileName();
    const bool hasOurs = chosen.hasFileExtension (presetExtension);
    const auto stem =
        hasOurs ? name.dropLastCharacters (presetExtension.length()) : chosen.getFileNameWithoutExtension();
    const auto extension = hasOurs ? name.getLastCharacters (presetExtension.length()) : presetExtension;
    // The chosen stem and extension go to storablePresetFileName, and the bytes it returns are
    // read back as UTF-8.
    return juce::String::fromUTF8 (storablePresetFileName (stem.toStdString(), extension.toStdString()).c_str());
}
} // namespace

VantorelAudioProcessorEditor::FileDialogLauncher& VantorelAudioProcessorEditor::fileDialogLauncher()
{
    // One launcher, built on first use, serves every editor; it is returned by reference, so
    // assigning to it changes how each later dialog is launched.
    static FileDialogLauncher launcher = [] (juce::FileChooser& chooser, const FileDialogRequest& request,
                                             std::function<void (const juce::File&)> onChosen)
    {
        // onChosen is moved into the completion and gets the dialog's result; an empty File, which
        // import and export both ignore, means nothing was chosen.
        chooser.launchAsync (request.flags, [onChosen = std::move (onChosen)] (const juce::FileChooser& finished)
                             { onChosen (finished.getResult()); });
    };
    return launcher;
}

VantorelAudioProcessorEditor::FileDialogRequest VantorelAudioProcessorEditor::makeImportRequest()
{
    // No initial file: the dialog decides where an import starts.
    return {"Import Vantorel preset...",
            {},
            presetPattern,
            juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles};
}

VantorelAudioProcessorEditor::FileDialogRequest
VantorelAudioProcessorEditor::makeExportRequest (const juce::String& presetName)
{
    const auto folder = exportFolder();
    const auto fileName = juce::String::fromUTF8 (makePresetFileName (presetName.toStdString()).c_str());

    // The proposed file is the current preset's file name inside the documents or home folder, or
    // nothing when neither folder exists.
    return {"Export current Vantorel preset...", folder == juce::File() ? juce::File() : folder.getChildFile (fileName),
            presetPattern,
            juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                juce::FileBrowserComponent::warnAboutOverwriting};
}

namespace
{
std::unique_ptr<juce::FileChooser> makeChooser (const VantorelAudioProcessorEditor::FileDialogRequest& request)
{
    // The system's own dialog, file packages not entered as folders, and no parent component.
    return std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.pattern, true, false,
                                                nullptr);
}
} // namespace

std::unique_ptr<juce::FileChooser> VantorelAudioProcessorEditor::createImportChooser()
{
    return makeChooser (makeImportRequest());
}

std::unique_ptr<juce::FileChooser> VantorelAudioProcessorEditor::createExportChooser (const juce::File& initialFile)
{
    // The empty name matters only for the initial file, which is then replaced by the caller's so
    // its proposal stands.
    auto request = makeExportRequest ({});
    request.initialFile = initialFile;
    return makeChooser (request);
}

void VantorelAudioProcessorEditor::openFileDialog (bool forExport)
{
    // The same request supplies the chooser's initial file and the flags the launcher passes on.
    const auto request = forExport ? makeExportRequest (processorRef.getCurrentPresetInfo().name) : makeImportRequest();

    // A new dialog replaces a running one; only the current dialog's answer counts.
    fileChooser = forExport ? createExportChooser (request.initialFile) : createImportChooser();
    // The raw pointer is kept only to tell later whether this chooser is still the current one.
    const auto* chooser = fileChooser.get();
    // Becomes null if the editor is deleted before the dialog finishes.
    juce::Component::SafePointer<VantorelAudioProcessorEditor> safeThis (this);

    fileDialogLauncher() (*fileChooser, request,
                          [safeThis, chooser, forExport] (const juce::File& chosen)
                          {
                              // An answer arriving after the editor is gone, or from a dialog that
                              // another one replaced, is dropped.
                              if (safeThis == nullptr || safeThis->fileChooser.get() != chooser)
                                  return;
                              if (forExport)
                                  safeThis->exportPresetFile (chosen);
                              else
                                  safeThis->importPresetFile (chosen);
                          });
}

void VantorelAudioProcessorEditor::importPresetFile (const juce::File& chosen)
{
    try
    {
        // A lambda run at once, so each early return below still reaches fileChooser.reset().
        [&]
        {
            // A cancelled dialog is neither logged nor reported to the page.
            if (chosen == juce::File())
                return;

            const auto path = chosen.getFullPathName();
            const auto reject = [&] (const juce::String& reason)
            {
                logUnprefixed ("[PRESETS] import REJECTED (not a valid Vantorel preset): " + logSafe (path) + " (" +
                               logSafe (reason) + ")");
                showPresetMessage ("Not imported: " + reason);
            };

            if (chosen.isDirectory())
                return reject ("a folder");
            // Reports a name not in UTF-8 separately, since it shows as a missing file.
            if (! chosen.exists())
                return reject (holdsNameNotUtf8ReadAs (chosen.getParentDirectory(), chosen.getFileName())
                                   ? "its file name is not UTF-8"
                                   : "no such file");
            if (! isRegularFile (chosen))
                return reject ("not a regular file");
            // The size is checked before anything is read, so an oversized file is never loaded.
            if (chosen.getSize() > maxUserPresetFileSize)
                return reject (presetFileSizeRefusal());

            const auto text = readUserPresetText (chosen);
            if (! text.has_value())
                return reject ("cannot be read");

            PresetData preset;
            std::string error;
            const auto& pluginName = processorRef.getPresetSchema().pluginName;
            if (! parsePresetJson (*text, preset, &error))
                return reject (stringFromPresetBytes (error));
            // Valid JSON from another plugin is refused as well.
            if (preset.plugin != pluginName)
                return reject (juce::String ("not a ") + pluginName + " preset");

            const auto folder = getUserPresetFolder();
            const auto fileName = importedFileName (chosen);
            // The chosen file already is the user folder's file under its stored name, so it is
            // only rescanned, never copied over itself.
            const auto inPlace = folder != juce::File() && folder.getChildFile (fileName) == chosen;
            juce::String storedAs;

            if (! inPlace)
            {
                // A file name the folder already holds gets the next free
                // number, as a save under a new name does: an import never
                // replaces a preset of the user's. The validated text goes in
                // through a temporary file.
                const auto destination = folder == juce::File() ? juce::File() : findFreePresetFile (folder, fileName);
                // These reasons cover the two cases where no destination exists;
                // replaceFileContent may put its own reason in their place.
                std::string refusal = folder == juce::File()        ? "no user preset folder"
                                      : destination == juce::File() ? "no free file name"
                                                                    : "";
                if (destination == juce::File() || ! replaceFileContent (destination, *text, &refusal))
                {
                    logUnprefixed ("[PRESETS] import FAILED to write " +
                                   logSafe (presetTargetPath (destination, folder, fileName)) + reasonSuffix (refusal));
                    showPresetMessage ("Not imported: " + stringFromPresetBytes (refusal));
                    return;
                }

                // Only a copied file records where it was stored.
                storedAs = " as " + logSafe (destination.getFullPathName());
            }

            // The list is rescanned even for an import in place, so the page sees the file.
            rescanPresets();
            pushPresetStateToUi();
            logUnprefixed ("[PRESETS] imported " + logSafe (path) + storedAs);
        }();
    }
    catch (...)
    {
        // The exception is swallowed: nothing is pushed to the page and the preset list stays as
        // it was.
        logUnprefixed ("[PRESETS] import failed with an exception (state kept)");
    }

    // Runs after success, rejection and exception alike; with the pointer null afterwards, no
    // stale completion passes the check in openFileDialog.
    fileChooser.reset();
}

void VantorelAudioProcessorEditor::exportPresetFile (const juce::File& chosen)
{
    try
    {
        // An empty File is a cancelled dialog and writes nothing.
        if (chosen != juce::File())
        {
            const auto current = processorRef.getCurrentPresetInfo();
            const auto record = processorRef.getPresetSchema().makePresetRecord (
                processorRef.getCurrentParameterValues(), current.name.toStdString(), current.author.toStdString(),
                current.tags.toStdString());
            const auto path = logSafe (chosen.getFullPathName());

            std::string refusal;
            // The dialog has already asked before overwriting; the page's state is not pushed,
            // since an export changes neither the list nor the current preset.
            if (writePresetFile (chosen, presetToJson (record), &refusal))
            {
                logUnprefixed ("[PRESETS] exported to " + path);
            }
            else
            {
                logUnprefixed ("[PRESETS] FAILED to write " + path + reasonSuffix (refusal));
                showPresetMessage ("Not exported: " + stringFromPresetBytes (refusal));
            }
        }
    }
    catch (...)
    {
        logUnprefixed ("[PRESETS] export failed with an exception");
    }

    fileChooser.reset();
}
