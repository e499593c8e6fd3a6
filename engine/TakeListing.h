#pragma once

#include <juce_core/juce_core.h>
#include <vector>

#include "engine/TakesOnDisk.h"

namespace engine
{
// The takes of a destination folder as serve's takes list and the report give them: each
// sub-folder named as a take (isTakeName), in takeNameBefore's order, with the files in it named
// as that take's (isTakeFileName, regular files only) by channel; a folder with none is passed
// over. One listing of the folder and one of each take's folder, a stat a file; no file opened.
// Plain file work: any thread but the audio thread.
struct ListedTake
{
    juce::String name;
    juce::File folder;
    std::vector<FolderEntry> files;   // by channel ("Track100" after "Track99")
};

// From the first take whose name sorts after `after` ("": from the first), at most `limit`;
// `more` tells whether takes follow.
std::vector<ListedTake> listTakes (const juce::File& folder, const juce::String& after, int limit, bool& more);

// What the headers of a listed take's files say, in its files' order, through `cache`.
std::vector<TakeFileOnDisk> readListedTake (const ListedTake& take, TakeFileCache& cache);
}
