#include "engine/IxmlChunk.h"

#include <algorithm>

#include "engine/BroadcastWave.h"
#include "engine/ThreadRole.h"
#include "engine/WavChunks.h"

namespace engine
{
namespace
{
    constexpr const char* ixmlVersion = "1.61";

    // Ours: iXML has no element for the zone of the bext chunk's local time.
    constexpr const char* utcOffsetTag = "UTC_OFFSET";

    // How many '<' a document may hold before it is not parsed. The framework's parser recurses
    // once per level of nesting: a damaged chunk nesting thousands deep would run it out of stack.
    // A take's chunk has a dozen; a many-track file of another recorder a few hundred.
    constexpr int maxIxmlTags = 4096;

    void addText (juce::XmlElement& parent, const char* tag, const juce::String& text)
    {
        parent.createNewChildElement (tag)->addTextElement (text);
    }

}

juce::String ixmlDocument (const IxmlFields& fields)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    juce::XmlElement root ("BWFXML");
    addText (root, "IXML_VERSION", ixmlVersion);

    const bool ofATake = fields.familyUid.isNotEmpty();
    if (fields.project.isNotEmpty())
        addText (root, "PROJECT", fields.project);
    if (ofATake)
    {
        addText (root, "SCENE", fields.notes.scene);
        if (fields.take > 0)
            addText (root, "TAKE", juce::String (fields.take));
        addText (root, "CIRCLED", fields.notes.circled ? "TRUE" : "FALSE");
        addText (root, "NOTE", fields.notes.note);
    }
    if (fields.utcOffsetSeconds.has_value())
        addText (root, utcOffsetTag, utcOffsetText (*fields.utcOffsetSeconds));

    if (fields.timestampSamples.has_value())
    {
        // The count as iXML states it: two unsigned 32-bit halves, at the timestamp's own rate (the file's).
        const auto samples = (juce::uint64) juce::jmax ((juce::int64) 0, *fields.timestampSamples);
        const auto rate = juce::String (juce::roundToInt (fields.sampleRate));
        auto* speed = root.createNewChildElement ("SPEED");
        addText (*speed, "FILE_SAMPLE_RATE", rate);
        if (fields.bitsPerSample > 0)
            addText (*speed, "AUDIO_BIT_DEPTH", juce::String (fields.bitsPerSample));
        addText (*speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI", juce::String ((juce::uint32) (samples >> 32)));
        addText (*speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO", juce::String ((juce::uint32) (samples & 0xffffffffu)));
        addText (*speed, "TIMESTAMP_SAMPLE_RATE", rate);
    }

    if (ofATake)
    {
        auto* set = root.createNewChildElement ("FILE_SET");
        addText (*set, "TOTAL_FILES", juce::String (fields.totalFiles));
        addText (*set, "FAMILY_UID", fields.familyUid);
        addText (*set, "FAMILY_NAME", fields.project);
        addText (*set, "FILE_SET_INDEX", juce::String (fields.fileSetIndex));
    }

    auto* list = root.createNewChildElement ("TRACK_LIST");
    addText (*list, "TRACK_COUNT", "1");
    auto* track = list->createNewChildElement ("TRACK");
    addText (*track, "CHANNEL_INDEX", juce::String (fields.channel));
    addText (*track, "INTERLEAVE_INDEX", "1");   // a mono file: its only channel
    if (fields.trackName.isNotEmpty())
        addText (*track, "NAME", fields.trackName);

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           + root.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

juce::MemoryBlock ixmlChunk (const IxmlFields& fields)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    // Chunks start on even offsets. An odd document gets a space after its root element (which
    // XML allows) rather than the pad byte after the chunk: libsndfile reads no RF64 file with a
    // pad byte in its header, and a take's file becomes RF64 past 4 GiB.
    auto document = ixmlDocument (fields);
    if ((document.getNumBytesAsUTF8() & 1) != 0)
        document << " ";
    const auto bytes = document.getNumBytesAsUTF8();

    juce::MemoryOutputStream out;
    out.write ("iXML", 4);
    out.writeInt ((int) bytes);
    out.write (document.toRawUTF8(), bytes);
    return out.getMemoryBlock();
}

std::optional<IxmlFields> parseIxml (const juce::String& document)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    int tags = 0;
    for (auto c : document)
        tags += c == '<' ? 1 : 0;

    // A processing instruction after the declaration sends the framework's parser round in
    // circles; no iXML document has one.
    const auto text = document.trimStart();
    const auto declarationEnd = text.startsWith ("<?") ? text.indexOf ("?>") : 0;
    if (tags > maxIxmlTags || declarationEnd < 0 || text.indexOf (declarationEnd, "<?") >= 0)
        return std::nullopt;

    // Nor a document type (the framework's parser expands an entity that names itself until the
    // stack runs out) or any reference but the five of XML and characters': no iXML has them.
    if (text.contains ("<!"))
        return std::nullopt;
    // One walk over the text, from each '&' to its ';': an index into the text would walk its UTF-8
    // from the start at every reference. A known reference holds no '&', so the next is after it.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        if (p.getAndAdvance() != '&')
            continue;

        const auto start = p;
        while (! p.isEmpty() && *p != ';')
            ++p;
        if (p.isEmpty())
            return std::nullopt;

        const juce::String reference (start, p);
        const bool known = reference == "amp" || reference == "lt" || reference == "gt" || reference == "quot" || reference == "apos"
                           || (reference.startsWith ("#x") && reference.length() > 2 && reference.substring (2).containsOnly ("0123456789abcdefABCDEF"))
                           || (reference.startsWith ("#") && reference.length() > 1 && reference.substring (1).containsOnly ("0123456789"));
        if (! known)
            return std::nullopt;
    }

    const auto root = juce::XmlDocument::parse (text);
    if (root == nullptr || ! root->hasTagName ("BWFXML"))
        return std::nullopt;

    IxmlFields fields;
    if (const auto* project = root->getChildByName ("PROJECT"))
        fields.project = project->getAllSubText().trim();
    if (const auto* offset = root->getChildByName (utcOffsetTag))
        fields.utcOffsetSeconds = parseUtcOffset (offset->getAllSubText());

    const auto textOf = [] (const juce::XmlElement* parent, const char* tag)
    {
        const auto* child = parent != nullptr ? parent->getChildByName (tag) : nullptr;
        return child != nullptr ? child->getAllSubText() : juce::String();
    };
    fields.notes.scene = textOf (root.get(), "SCENE").trim();
    fields.notes.note = textOf (root.get(), "NOTE");
    fields.notes.circled = textOf (root.get(), "CIRCLED").trim().equalsIgnoreCase ("TRUE");
    fields.take = juce::jmax (0, textOf (root.get(), "TAKE").trim().getIntValue());

    if (const auto* set = root->getChildByName ("FILE_SET"))
    {
        fields.familyUid = textOf (set, "FAMILY_UID").trim();
        fields.totalFiles = juce::jmax (0, textOf (set, "TOTAL_FILES").trim().getIntValue());
        fields.fileSetIndex = juce::jmax (0, textOf (set, "FILE_SET_INDEX").trim().getIntValue());
    }

    if (const auto* speed = root->getChildByName ("SPEED"))
    {
        const auto hi = textOf (speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_HI").trim();
        const auto lo = textOf (speed, "TIMESTAMP_SAMPLES_SINCE_MIDNIGHT_LO").trim();
        if (hi.containsOnly ("0123456789") && lo.containsOnly ("0123456789") && lo.isNotEmpty() && hi.length() <= 10 && lo.length() <= 10)
            fields.timestampSamples = (juce::int64) (((juce::uint64) hi.getLargeIntValue() << 32) + (juce::uint64) lo.getLargeIntValue());
        fields.sampleRate = textOf (speed, "FILE_SAMPLE_RATE").trim().getDoubleValue();
        fields.bitsPerSample = textOf (speed, "AUDIO_BIT_DEPTH").trim().getIntValue();
    }

    if (const auto* list = root->getChildByName ("TRACK_LIST"))
        if (const auto* track = list->getChildByName ("TRACK"))
        {
            if (const auto* name = track->getChildByName ("NAME"))
                fields.trackName = name->getAllSubText().trim();
            if (const auto* index = track->getChildByName ("CHANNEL_INDEX"))
                fields.channel = index->getAllSubText().trim().getIntValue();
        }

    return fields;
}

std::optional<juce::String> readIxmlText (juce::InputStream& wav)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    const auto layout = readWavLayout (wav);
    if (! layout.readable())
        return std::nullopt;
    return readIxmlText (wav, layout);
}

std::optional<juce::String> readIxmlText (juce::InputStream& wav, const WavLayout& layout)
{
    BRIVEL_ASSERT_NOT_AUDIO_THREAD
    if (! layout.ixml || layout.ixml->size > maxIxmlBytes)
        return std::nullopt;

    const auto size = (size_t) layout.ixml->size;
    juce::MemoryBlock bytes (size);
    if (! wav.setPosition (layout.ixml->at) || wav.read (bytes.getData(), (int) size) != (int) size)
        return std::nullopt;

    // The XML parser walks UTF-8 without bounds checks: bytes that are not UTF-8 are not handed
    // to it. A document ends at its first zero byte.
    const auto* start = static_cast<const char*> (bytes.getData());
    const auto end = std::find (start, start + size, '\0');
    if (! juce::CharPointer_UTF8::isValidString (start, (int) (end - start)))
        return std::nullopt;

    return juce::String::fromUTF8 (start, (int) (end - start));
}
}
