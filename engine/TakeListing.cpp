/*
 * Lists a folder's takes a page at a time, and reads the headers of one listed take when asked.
 * listTakes keeps the size and modification time the listing gave for each file, and
 * readListedTake hands them to the cache with the file's path. A caller pages on by passing the
 * last name it received as `after`.
 */
#include "engine/TakeListing.h"

#include <algorithm>

#include "engine/TakeNaming.h"
#include "engine/ThreadRole.h"

namespace engine
{
std::vector<ListedTake> listTakes (const juce::File& folder, const juce::String& after, int limit, bool& more)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    more = false;
    auto folders = entriesIn (folder, [] (const juce::String& n) { return isTakeName (n); });
    std::vector<juce::String> names;
    names.reserve (folders.size());
    // `after` itself is left out, and it need not exist any more: it is only compared with.
    for (const auto& entry : folders)
        if (entry.isFolder && (after.isEmpty() || takeNameBefore (after, entry.name)))
            names.push_back (entry.name);
    folders.clear();
    std::sort (names.begin(), names.end(), takeNameBefore);   // "Gig-999" before "Gig-1000"

    std::vector<ListedTake> listed;
    size_t next = 0;
    // The limit counts takes listed, so a folder without take files does not use it up.
    for (; next < names.size() && (int) listed.size() < limit; ++next)
    {
        const auto& name = names[next];
        const auto takeFolder = folder.getChildFile (name);
        auto entries = entriesIn (takeFolder, [&name] (const juce::String& n) { return isTakeFileName (name, n); });
        entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const auto& e) { return ! e.isFile; }), entries.end());
        if (entries.empty())
            continue;
        // By channel: the longer number is the higher channel ("Track100" after "Track99").
        std::sort (entries.begin(), entries.end(), [] (const auto& a, const auto& b)
                   { return a.name.length() != b.name.length() ? a.name.length() < b.name.length() : a.name < b.name; });
        listed.push_back ({ name, takeFolder, std::move (entries) });
    }
    // With three takes that hold files and a limit of 2, the loop stops at next = 2, and 2 < 3
    // gives true.
    more = next < names.size();
    return listed;
}

std::vector<TakeFileOnDisk> readListedTake (const ListedTake& take, TakeFileCache& cache)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    std::vector<TakeFileCache::Listed> wanted;
    wanted.reserve (take.files.size());
    for (const auto& entry : take.files)
        wanted.push_back ({ take.folder.getChildFile (entry.name), entry.bytes, entry.modifiedNs });
    return cache.readAll (wanted);
}
}
