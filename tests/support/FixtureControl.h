#pragma once

#include <vector>

#include "remote/RemoteApi.h"

// A stand-in for the recorder behind the remote API, for the API's own tests and its fuzzer: it
// keeps what it was asked and answers as the recorder would, with a takes folder of the test's.
class FixtureControl final : public remote::RemoteControl
{
public:
    explicit FixtureControl (juce::File folderOfTakes) : takesFolder (std::move (folderOfTakes)) {}

    juce::var status() override
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("recording", recording);
        o->setProperty ("take", take);
        return juce::var (o);
    }

    Answer record (const juce::String& prefix, const std::vector<int>& channels, bool overwrite) override
    {
        calls.add ("record " + prefix + " " + juce::String ((int) channels.size()) + (overwrite ? " overwrite" : ""));
        recording = true;
        take = prefix;
        return {};
    }

    Answer stop() override
    {
        calls.add ("stop");
        recording = false;
        return {};
    }

    Answer select (const std::vector<int>& channels) override
    {
        calls.add ("select " + juce::String ((int) channels.size()));
        return {};
    }

    Answer name (const std::vector<std::pair<int, juce::String>>& names) override
    {
        juce::String call = "name";
        for (const auto& [number, text] : names)
            call << " " << number << "=" << text;
        calls.add (call);
        return {};
    }

    Answer setLocked (bool locked) override
    {
        calls.add (locked ? "lock" : "unlock");
        return {};
    }

    Answer setPreRoll (double seconds) override
    {
        calls.add ("preroll " + juce::String (seconds));
        return {};
    }

    Answer mark (const juce::String& label) override
    {
        calls.add ("mark " + label);
        return {};
    }

    Answer setBits (int bits) override
    {
        calls.add ("bits " + juce::String (bits));
        return {};
    }

    Answer setNotes (const juce::String& takeName, const NotesChange& change) override
    {
        calls.add ("notes " + takeName + " scene=" + change.scene.value_or ("-") + " note=" + change.note.value_or ("-")
                   + " circled=" + (change.circled ? (*change.circled ? "true" : "false") : "-"));
        return {};
    }

    // The takes named in `takeNames` (in their order, each {"name": ...}), a page of them.
    juce::var takes (const juce::String& after, int limit, bool& more) override
    {
        juce::Array<juce::var> list;
        more = false;
        for (const auto& name : takeNames)
        {
            if (after.isNotEmpty() && name <= after)
                continue;
            if (list.size() == limit)
            {
                more = true;
                break;
            }
            auto* o = new juce::DynamicObject();
            o->setProperty ("name", name);
            list.add (juce::var (o));
        }
        return list;
    }
    juce::String report() override
    {
        calls.add ("report");
        return reportText;
    }

    juce::File folder() const override { return takesFolder; }

    juce::StringArray calls;
    bool recording = false;
    juce::String take;   // the last take started
    juce::StringArray takeNames;   // the takes listed, by name
    juce::String reportText;       // what report() answers

private:
    const juce::File takesFolder;
};
