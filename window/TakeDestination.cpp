/*
 * Lets the user type a take's prefix and pick its folder, and hands both out as text or as a file.
 * The two editors hold the state themselves, so the getters read what is on screen. The folder
 * editor is read-only: its path changes through the setters or through chooseFolder, which also
 * reports the choice to onFolderChosen.
 */
#include "window/TakeDestination.h"

#include "window/WindowLayout.h"
#include "engine/TakeNaming.h"
#include "engine/ThreadRole.h"

using namespace WindowLayout;

TakeDestination::TakeDestination()
{
    prefixEditor.setFont (juce::Font (14.0f, juce::Font::plain));
    prefixEditor.setText (engine::defaultTakePrefix, true);
    prefixEditor.setInputRestrictions (engine::maxPrefixLength, engine::prefixCharacters);
    prefixPanel.addAndMakeVisible (prefixEditor);

    prefixLabel.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    prefixLabel.setTooltip ("Set recording sub-Folder");
    prefixLabel.setText ("Prefix", juce::dontSendNotification);
    prefixPanel.addAndMakeVisible (prefixLabel);
    prefixPanel.fillColour = juce::Colour::fromString ("ff003366");

    folderEditor.setFont (juce::Font (12.0f, juce::Font::plain));
    folderEditor.setReadOnly (true);
    pathPanel.addAndMakeVisible (folderEditor);

    changeFolderButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffff00));
    changeFolderButton.setButtonText ("Change folder");
    changeFolderButton.onClick = [this] { chooseFolder(); };
    pathPanel.addAndMakeVisible (changeFolderButton);

    pathLabel.setText ("Path", juce::dontSendNotification);
    pathPanel.addAndMakeVisible (pathLabel);
    pathPanel.fillColour = juce::Colour::fromString ("ff003366");

    row.addAndMakeVisible (prefixPanel);
    row.addAndMakeVisible (pathPanel);
    // The false leaves ownership here: row is a member, so the viewport must not delete it.
    viewport.setViewedComponent (&row, false);
    addAndMakeVisible (viewport);

    viewport.setComponentID ("folderViewport");
    row.setComponentID ("folderPanel");
    prefixPanel.setComponentID ("prefixPanel");
    pathPanel.setComponentID ("pathPanel");
    prefixLabel.setComponentID ("prefixLabel");
    pathLabel.setComponentID ("pathLabel");
    prefixEditor.setComponentID ("prefixEditor");
    folderEditor.setComponentID ("folderEditor");
    changeFolderButton.setComponentID ("changeFolderButton");
}

void TakeDestination::showDefaultFolder (const juce::String& path)
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    folderEditor.setText (path, false);
    // With the caret at the top, a path too long for the editor shows its beginning. The text is
    // set without a change notification, and onFolderChosen is not called.
    folderEditor.moveCaretToTop (false);
}

juce::File TakeDestination::getFolder() const
{
    // An absolute path is taken as it stands and a relative one hangs off the working directory;
    // empty text gives the working directory itself.
    BRIVEL_ASSERT_MESSAGE_THREAD
    return juce::File::getCurrentWorkingDirectory().getChildFile (folderEditor.getText());
}

void TakeDestination::resized()
{
    viewport.setBounds (getLocalBounds());
    row.setBounds (getLocalBounds());

    auto prefixArea = row.getLocalBounds().removeFromLeft (prefixPanelWidth);
    prefixPanel.setBounds (prefixArea);
    // The prefix panel ends at 200, so this one starts at 210.
    pathPanel.setBounds (prefixArea.getRight() + gap, 0, row.getWidth() - prefixPanelWidth, row.getHeight());

    auto prefixRow = prefixPanel.getLocalBounds().withTrimmedTop (destinationInset).withHeight (rowHeight);
    prefixLabel.setBounds (prefixRow.removeFromLeft (prefixLabelWidth));
    prefixEditor.setBounds (prefixRow.removeFromLeft (prefixEditorWidth));

    // Each removeFromLeft shortens pathRow, so the calls must run in left-to-right order: label at
    // 0, editor at 40, a 5 pixel space, then the button from 455 to 555.
    auto pathRow = pathPanel.getLocalBounds().withTrimmedTop (destinationInset).withHeight (rowHeight);
    pathLabel.setBounds (pathRow.removeFromLeft (pathLabelWidth));
    folderEditor.setBounds (pathRow.removeFromLeft (folderEditorWidth));
    pathRow.removeFromLeft (destinationInset);
    changeFolderButton.setBounds (pathRow.removeFromLeft (changeFolderWidth));
}

void TakeDestination::chooseFolder()
{
    BRIVEL_ASSERT_MESSAGE_THREAD
    const auto currentPath = folderEditor.getText();
    const juce::File start = currentPath.isEmpty()
                                 ? juce::File::getSpecialLocation (juce::File::currentApplicationFile)
                                 : juce::File::getCurrentWorkingDirectory().getChildFile (currentPath);

    juce::FileChooser chooser ({}, start, {}, true);

    // Blocks until the dialog closes. Cancelling leaves the shown folder as it was and calls
    // nothing.
    if (chooser.browseForDirectory())
    {
        const auto chosen = chooser.getResult().getFullPathName();

        if (chosen.isNotEmpty())
        {
            // The editor is updated before the callback, so a handler that calls getFolder already
            // sees the new folder.
            folderEditor.setText (chosen, true);

            // The callback is optional; calling an empty std::function would throw.
            if (onFolderChosen)
                onFolderChosen (juce::File (chosen));
        }
    }
}
