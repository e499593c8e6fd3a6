#include <gtest/gtest.h>

#include "present/TakeReportCsv.h"
#include "util/CsvTable.h"

// Fields go out as RFC 4180 has them: bare when they can be, else in quotes with quotes doubled;
// a field a spreadsheet would run as a formula gets a leading apostrophe; UTF-8 is kept as it is.
TEST (CsvTable, FieldsAreQuotedOnlyWhereNeededAndFormulasDefused)
{
    const struct
    {
        const char* text;
        const char* written;
    } cases[] = {
        { "Gig-004", "Gig-004" },
        { "", "" },
        { "a, b", "\"a, b\"" },
        { "say \"go\"", "\"say \"\"go\"\"\"" },
        { "\"", "\"\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "two\r\nlines", "\"two\r\nlines\"" },
        { " padded ", "\" padded \"" },
        { "=SUM(A1:A9)", "'=SUM(A1:A9)" },
        { "+1", "'+1" },
        { "-5 dB", "'-5 dB" },
        { "@cmd", "'@cmd" },
        { "  =1+1", "'  =1+1" },
        { "\t=1", "'\t=1" },
        { "=HYPERLINK(\"http://x\", \"a,b\")", "\"'=HYPERLINK(\"\"http://x\"\", \"\"a,b\"\")\"" },
        { "a=b", "a=b" },
        { "1-2", "1-2" },
        { "'quoted'", "'quoted'" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (csvField (juce::String::fromUTF8 (c.text)).toStdString(), std::string (c.written)) << c.text;

    // Text past ASCII stays as it is: the whole report is UTF-8.
    const auto accented = juce::String::fromUTF8 ("Sc\xc3\xa8ne \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac, take \xf0\x9f\x8e\xb8");
    EXPECT_EQ (csvField (accented), "\"" + accented + "\"");
    EXPECT_STREQ (csvField (accented).toRawUTF8(), "\"Sc\xc3\xa8ne \xe2\x80\x94 \xe6\x97\xa5\xe6\x9c\xac, take \xf0\x9f\x8e\xb8\"");

    EXPECT_EQ (csvRow ({ "a", "b,c", "", "d\"e" }), "a,\"b,c\",,\"d\"\"e\"\r\n");
    EXPECT_EQ (csvRow ({}), "\r\n");
}

namespace
{
    engine::TakeReportRow sampleRow()
    {
        engine::TakeReportRow row;
        row.name = "Gig-012";
        row.number = 12;
        row.hasStart = true;
        row.date = "2026-12-17";
        row.timeReference = (juce::int64) (10 * 3600 + 2 * 60 + 3) * 48000 + 24000;
        row.utcOffsetSeconds = 3600;
        row.lengthSamples = 48000 * 62 + 24000;
        row.sampleRate = 48000.0;
        row.bitsPerSample = 32;
        row.floatingPoint = true;
        row.channels = { { "Gig-012_01.wav", 1, "Kick" }, { "Gig-012_02.wav", 2, "" }, { "Gig-012_05.wav", 5, "Vox, lead" } };
        row.markers = { { 48000, "Verse" }, { 96000, "=cmd|' /C calc'!A0" } };
        row.scene = "12A";
        row.note = "first line\nsecond, with \"quotes\"";
        row.circled = true;
        row.closing = { false, "Gig-012_02.wav is shorter than the others by 10 samples" };
        return row;
    }

    // A report's text split back into rows of fields by RFC 4180's rules (quotes, doubled quotes,
    // CRLF between rows).
    std::vector<std::vector<std::string>> parseCsv (const std::string& text)
    {
        std::vector<std::vector<std::string>> rows (1);
        std::string field;
        bool quoted = false, inQuotes = false;
        for (size_t i = 0; i < text.size(); ++i)
        {
            const char c = text[i];
            if (inQuotes)
            {
                if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                    field += text[++i];
                else if (c == '"')
                    inQuotes = false;
                else
                    field += c;
            }
            else if (c == '"' && field.empty() && ! quoted)
                inQuotes = quoted = true;
            else if (c == ',')
            {
                rows.back().push_back (field);
                field.clear();
                quoted = false;
            }
            else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            {
                rows.back().push_back (field);
                field.clear();
                quoted = false;
                rows.emplace_back();
                ++i;
            }
            else
                field += c;
        }
        EXPECT_TRUE (rows.back().empty() && field.empty()) << "the text does not end with CRLF";
        rows.pop_back();
        return rows;
    }
}

// The report: a header row, then each take's fields in the columns' order, every row as many
// fields as the header, a note's line breaks and quotes kept inside its field, a label that
// would be a formula defused.
TEST (TakeReportCsv, RowsHoldEveryColumnInOrder)
{
    auto plain = sampleRow();
    plain.name = "Solo";
    plain.number = 0;
    plain.hasStart = false;
    plain.bitsPerSample = 24;
    plain.floatingPoint = false;
    plain.channels = { { "Solo01.wav", 1, "" } };
    plain.markers.clear();
    plain.scene = plain.note = {};
    plain.circled = false;
    plain.closing = {};

    const auto csv = present::takeReportCsv ({ sampleRow(), plain });
    const auto rows = parseCsv (csv.toStdString());
    ASSERT_EQ (rows.size(), 3u) << csv;

    const std::vector<std::string> header { "take", "number", "date", "start", "zone", "length", "samples", "rate", "bits", "format",
                                            "channels", "channel names", "markers", "scene", "note", "circled", "files", "why" };
    EXPECT_EQ (rows[0], header);

    const std::vector<std::string> numbered { "Gig-012", "12", "2026-12-17", "10:02:03", "UTC+01:00", "00:01:02.500000", "3000000",
                                              "48000", "32", "float", "3", "1 Kick; 2; 5 Vox, lead",
                                              "48000 Verse; 96000 =cmd|' /C calc'!A0", "12A",
                                              "first line\nsecond, with \"quotes\"", "yes", "cut short",
                                              "Gig-012_02.wav is shorter than the others by 10 samples" };
    EXPECT_EQ (rows[1], numbered);

    const std::vector<std::string> bare { "Solo", "", "", "", "", "00:01:02.500000", "3000000", "48000", "24",
                                          "PCM", "1", "1", "", "", "", "", "whole", "" };
    EXPECT_EQ (rows[2], bare);

    // A field that begins like a formula is defused where the spreadsheet would read it.
    auto hostile = plain;
    hostile.note = "=1+1";
    hostile.scene = "@SUM(1)";
    hostile.markers = { { 0, "-2" } };   // inside its field after the sample: no formula there
    const auto defused = parseCsv (present::takeReportCsv ({ hostile }).toStdString());
    ASSERT_EQ (defused.size(), 2u);
    EXPECT_EQ (defused[1][14], "'=1+1");
    EXPECT_EQ (defused[1][13], "'@SUM(1)");
    EXPECT_EQ (defused[1][12], "0 -2");
}
