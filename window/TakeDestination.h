#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "components/FilledPanel.h"
#include "engine/ThreadRole.h"

// Where a take goes: the prefix (its sub-folder and file stem) and the recording folder, with
// "Change folder". Message thread.
class TakeDestination final : public juce::Component
{
public:
    TakeDestination();

    juce::String getPrefix() const { BRIVEL_ASSERT_MESSAGE_THREAD return prefixEditor.getText(); }
    void setPrefix (const juce::String& prefix) { BRIVEL_ASSERT_MESSAGE_THREAD prefixEditor.setText (prefix, true); }

    // The folder path as shown (empty when none is set), and the folder it names.
    juce::String getFolderText() const { BRIVEL_ASSERT_MESSAGE_THREAD return folderEditor.getText(); }
    void setFolderText (const juce::String& path) { BRIVEL_ASSERT_MESSAGE_THREAD folderEditor.setText (path, true); }
    void showDefaultFolder (const juce::String& path);
    juce::File getFolder() const;

    // Called with the folder the user chose.
    std::function<void (const juce::File&)> onFolderChosen;

    void resized() override;

private:
    void chooseFolder();

    juce::Viewport viewport;
    FilledPanel row, prefixPanel, pathPanel;
    juce::Label prefixLabel, pathLabel;
    juce::TextEditor prefixEditor, folderEditor;
    juce::TextButton changeFolderButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeDestination)
};
