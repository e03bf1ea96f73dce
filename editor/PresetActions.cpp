// The page's preset browser drives these: load, step, save, save as, delete.
// After every change the page gets the preset state, after a failed load or
// save too, so it never keeps showing a change that did not happen; a failure
// also tells the page why.

#include "core/VantorelAudioProcessor.h"
#include "editor/PagePayload.h"
#include "editor/VantorelAudioProcessorEditor.h"
#include "presets/PresetFile.h"
#include "presets/PresetIdentity.h"
#include "presets/PresetLibrary.h"

#include <cerrno>
#include <cstring>

namespace
{
struct SaveTarget
{
    juce::File file;
    std::optional<PresetData> replaced; // the preset's own earlier file
};

// The preset of the name in the file, when it holds that one.
std::optional<PresetData> presetNamed (const juce::String& name, const juce::File& file, const std::string& pluginName)
{
    auto read = readUserPreset (file, pluginName);
    if (! read.has_value() || read->entry.name != name)
        return std::nullopt;
    return std::move (read->preset);
}

// Different names can map to one file name ("a/b" and "a:b"): a file that
// holds another preset, or anything that is not a preset of ours, is kept,
// and the next free "<base> 2", "<base> 3", ... is taken. A file holding a
// preset of the same name is that preset's own and is replaced.
SaveTarget chooseSaveTarget (const juce::File& folder, const juce::String& fileName, const juce::String& name,
                             const std::string& pluginName)
{
    SaveTarget target;
    target.file = findFreePresetFile (folder, fileName,
                                      [&] (const juce::File& taken)
                                      {
                                          target.replaced = presetNamed (name, taken, pluginName);
                                          return target.replaced.has_value();
                                      });
    return target;
}

// The file the current preset came from, when a save under its name should
// go there: it is in the user folder and holds nothing, or still that preset.
// Another program or another instance may have put another preset there
// since; then the rule by name decides.
std::optional<SaveTarget> ownFileTarget (const PresetInfo& current, const juce::String& name, const juce::File& folder,
                                         const std::string& pluginName)
{
    if (current.file == juce::File() || name != current.name || current.file.getParentDirectory() != folder)
        return std::nullopt;

    SaveTarget target;
    target.file = current.file;
    if (current.file.exists())
    {
        target.replaced = presetNamed (name, current.file, pluginName);
        if (! target.replaced.has_value())
            return std::nullopt;
    }
    return target;
}

// Why a listed user preset's file no longer holds the preset the list
// showed; empty while it does.
juce::String whyNotListed (const PresetEntry& listed, const std::string& pluginName)
{
    if (! listed.path.exists())
        return "it is no longer there";

    const auto read = readUserPreset (listed.path, pluginName);
    if (! read.has_value())
        return "it no longer holds a preset";

    const auto& now = read->entry;
    if (now.name == listed.name && now.author == listed.author && now.tags == listed.tags)
        return {};
    return "it now holds \"" + now.name + "\"" + (now.author.isEmpty() ? juce::String() : " by " + now.author);
}
} // namespace

void VantorelAudioProcessorEditor::showPresetMessage (const juce::String& text)
{
    if (webView != nullptr)
        webView->evaluateJavascript ("if (typeof window.setPresetMessage === 'function') window.setPresetMessage(" +
                                     toScriptString (text) + ");");
}

void VantorelAudioProcessorEditor::handleUiPresetAction (const juce::var& value)
{
    const auto action = payloadText (value, "action");
    logUnprefixed ("[PRESETS] action=" + logSafe (action));
    const auto payload = payloadField (value, "payload");

    if (action == "refresh")
    {
        rescanPresets();
        pushPresetStateToUi();
    }
    else if (action == "load")
    {
        loadPresetAt (payloadIndex (payload, "index", -1));
    }
    else if (action == "prev" || action == "next")
    {
        // No wrap-around: the ends reload themselves.
        if (! presets.empty())
        {
            const int step = action == "next" ? 1 : -1;
            loadPresetAt (juce::jlimit (0, (int)presets.size() - 1, juce::jmax (0, currentPresetIndex) + step));
        }
    }
    else if (action == "save")
    {
        const auto current = processorRef.getCurrentPresetInfo();
        savePreset (current.name, current.author, current.tags);
    }
    else if (action == "saveAs")
    {
        // Only text: anything else would be saved under its printed form.
        for (const char* field : {"name", "author", "tags", "notes"})
        {
            if (const auto given = payloadField (payload, field); ! isMissing (given) && ! given.isString())
            {
                const auto reason = "the " + juce::String (field) + " is not text";
                logUnprefixed ("[PRESETS] saveAs REFUSED (" + reason + ")");
                pushPresetStateToUi();
                showPresetMessage ("Not saved: " + reason);
                return;
            }
        }

        const auto current = processorRef.getCurrentPresetInfo();
        savePreset (payloadText (payload, "name", current.name), payloadText (payload, "author"),
                    payloadText (payload, "tags"), payloadText (payload, "notes"));
    }
    else if (action == "delete")
    {
        deletePresetAt (payloadIndex (payload, "index", -1));
    }
    else if (action == "import")
    {
        openFileDialog (false);
    }
    else if (action == "export")
    {
        openFileDialog (true);
    }
}

void VantorelAudioProcessorEditor::loadPresetAt (int index)
{
    if (index < 0 || index >= (int)presets.size())
        return;

    // A copy: the entry must outlive any rescan below.
    const auto entry = presets[(size_t)index];
    const auto& schema = processorRef.getPresetSchema();

    std::string text;
    bool haveText = true;
    if (entry.isFactory)
    {
        int size = 0;
        const auto table = getEmbeddedResourceTable();
        const char* bytes = entry.resourceName != nullptr ? table.lookup (entry.resourceName, size) : nullptr;
        haveText = bytes != nullptr;
        if (haveText)
            text.assign (bytes, (size_t)juce::jmax (0, size));
    }
    else
    {
        text = readUserPresetText (entry.path).value_or (std::string());
    }

    PresetData preset;
    std::string error;
    bool valid = haveText && parsePresetJson (text, preset, &error);

    // A user file may have been replaced since the scan listed it.
    if (valid && ! entry.isFactory && preset.plugin != schema.pluginName)
    {
        valid = false;
        error = "not a " + schema.pluginName + " preset";
    }

    const auto shownName = logSafe (entry.name);
    if (! valid)
    {
        const auto reason = stringFromPresetBytes (error);
        logUnprefixed ("[PRESETS] FAILED to load \"" + shownName + "\": " + logSafe (reason));
        pushPresetStateToUi();
        showPresetMessage ("Not loaded: " + (reason.isEmpty() ? juce::String ("it cannot be read") : reason));
        return;
    }

    // The lines quote the file's version text.
    for (const auto& line : applyLegacyMigrations (preset, entry.name.toStdString()))
        logUnprefixed (logSafe (stringFromPresetBytes (line)));

    PresetResolveReport report;
    processorRef.applyParameterValues (schema.resolve (preset, &report));
    currentPresetIndex = index;
    processorRef.setCurrentPresetInfo ({entry.name, entry.author, entry.tags, false, entry.path});
    lastPresetRevision = processorRef.getPresetRevision();

    sendFullParamSync();
    pushPresetStateToUi();
    logUnprefixed ("[PRESETS] loaded \"" + shownName + "\" (index " + juce::String (index) +
                   ", applied=" + juce::String (report.applied) + " defaulted=" + juce::String (report.defaulted) +
                   " ignored=" + juce::String (report.ignored) + ")");
}

void VantorelAudioProcessorEditor::savePreset (const juce::String& requestedName, const juce::String& requestedAuthor,
                                               const juce::String& requestedTags, std::optional<juce::String> notes)
{
    // The identity, the record and the list hold these cut to their bound: the
    // file name and the match against an existing file must see the same text.
    const auto name = limitPresetIdentityText (requestedName);
    const auto author = limitPresetIdentityText (requestedAuthor);
    const auto tags = limitPresetIdentityText (requestedTags);
    const auto& schema = processorRef.getPresetSchema();
    const auto fileName = stringFromPresetBytes (makePresetFileName (name.trim().toStdString()));
    const auto folder = getUserPresetFolder();

    // The preset's own file when it came from one, so a second file holding
    // the same name (an import, a copy) is never taken for it; else by name.
    SaveTarget target;
    std::string refusal;
    if (folder == juce::File())
        refusal = "no user preset folder";
    else if (auto own = ownFileTarget (processorRef.getCurrentPresetInfo(), name, folder, schema.pluginName))
        target = std::move (*own);
    else
        target = chooseSaveTarget (folder, fileName, name, schema.pluginName);
    if (folder != juce::File() && target.file == juce::File())
        refusal = "no free file name";

    auto record = schema.makePresetRecord (processorRef.getCurrentParameterValues(), name.toStdString(),
                                           author.toStdString(), tags.toStdString());
    // Only UTF-8 goes into the file, whatever the page or an older file held.
    if (notes.has_value())
        record.notes = withUnicodeScalarsOnly (*notes).toStdString();
    else if (target.replaced.has_value())
        record.notes = stringFromPresetBytes (target.replaced->notes).toStdString();

    const bool written = target.file != juce::File() && writePresetFile (target.file, presetToJson (record), &refusal);
    if (! written)
    {
        logUnprefixed ("[PRESETS] FAILED to write " + logSafe (presetTargetPath (target.file, folder, fileName)) +
                       reasonSuffix (refusal));
        pushPresetStateToUi();
        showPresetMessage ("Not saved: " + stringFromPresetBytes (refusal));
        return;
    }

    rescanPresets();
    currentPresetIndex = -1;
    for (size_t i = 0; i < presets.size(); ++i)
    {
        if (! presets[i].isFactory && presets[i].path == target.file)
        {
            currentPresetIndex = (int)i;
            break;
        }
    }

    processorRef.setCurrentPresetInfo ({name, author, tags, false, target.file});
    lastPresetRevision = processorRef.getPresetRevision();
    pushPresetStateToUi();
    logUnprefixed ("[PRESETS] saved \"" + logSafe (name) + "\" to " + logSafe (target.file.getFullPathName()));
}

void VantorelAudioProcessorEditor::deletePresetAt (int index)
{
    if (index < 0 || index >= (int)presets.size() || presets[(size_t)index].isFactory)
        return;

    // A copy: the rescan below replaces the list. The list may be out of date:
    // only the preset it showed is deleted, never one that took its file.
    const auto listed = presets[(size_t)index];
    auto refusal = whyNotListed (listed, processorRef.getPresetSchema().pluginName);
    bool deleted = false;
    if (refusal.isEmpty())
    {
        errno = 0;
        deleted = listed.path.deleteFile();
        if (! deleted)
            refusal = errno != 0 ? juce::String (std::strerror (errno)) : juce::String ("it cannot be deleted");
    }

    // The identity's revision is left for the timer, which then finds no
    // entry named "Untitled" and sends the state once more.
    if (deleted && index == currentPresetIndex)
        processorRef.setCurrentPresetInfo ({"Untitled", {}, {}, false});

    rescanPresets();
    pushPresetStateToUi();
    if (deleted)
    {
        logUnprefixed ("[PRESETS] deleted index " + juce::String (index));
        return;
    }

    logUnprefixed ("[PRESETS] FAILED to delete " + logSafe (listed.path.getFullPathName()) + " (" + logSafe (refusal) +
                   ")");
    showPresetMessage ("Not deleted: " + refusal);
}
