/*
 * Checks how the words of a command line become the options of record and serve, or a refusal that
 * tells the user what is wrong. Tables of words are run through the parsers, whose result is a
 * variant holding either the options or an OptionError; the accepted results are compared with
 * option structs filled by hand. Other tests cover the step before parsing, where raw arguments
 * are decoded as UTF-8, and hold the usage and manual texts against the option table and the
 * parsers. The tests share no state: the helpers in the unnamed namespace build their argument
 * lists anew for each call.
 */
#include <gtest/gtest.h>

#include <BuildSettings.h>
#include <cstdlib>

#include "cli/CommandLine.h"
#include "cli/ManPage.h"
#include "cli/Options.h"
#include "remote/AccessToken.h"
#include "settings/ServeSettingsFile.h"
#include "settings/SettingsStore.h"
#include "support/TempHome.h"

namespace
{
    // The parsers expect the command's name as the first argument, with their options after it, so
    // it is put in front of the words. The program's name goes to ArgumentList separately and is
    // not one of the arguments.
    juce::ArgumentList commandArguments (const char* command, const juce::StringArray& words)
    {
        juce::StringArray all { command };
        all.addArray (words);
        return juce::ArgumentList ("brivel-recorder", all);
    }

    juce::ArgumentList recordArguments (const juce::StringArray& words) { return commandArguments ("record", words); }
    juce::ArgumentList serveArguments (const juce::StringArray& words) { return commandArguments ("serve", words); }

    // Words after a command's name, and the reason they are refused.
    struct Refusal
    {
        juce::StringArray words;
        // The whole message, compared for equality: rewording a refusal in the parsers means
        // changing its rows here.
        const char* error;
    };

    // What record and serve read alike.
    void expectSameTakeOptions (const cli::TakeOptions& o, const cli::TakeOptions& e, const juce::String& text)
    {
        // These are EXPECTs, so one case reports all the fields that differ. A field added to
        // TakeOptions needs a line here, or a parser that drops it goes unnoticed by the tests
        // that rely on this comparison.
        EXPECT_EQ (o.device, e.device) << text;
        EXPECT_EQ (o.channels, e.channels) << text;
        EXPECT_EQ (o.rate, e.rate) << text;
        EXPECT_EQ (o.bits, e.bits) << text;
        EXPECT_EQ (o.prefix, e.prefix) << text;
        EXPECT_EQ (o.broadcastWave, e.broadcastWave) << text;
        EXPECT_EQ (o.numbered, e.numbered) << text;
        EXPECT_EQ (o.trackNames, e.trackNames) << text;
        EXPECT_EQ (o.preRoll, e.preRoll) << text;
    }

    // Parse is any callable that takes the words and returns a variant with an OptionError among
    // its alternatives, so the same loop serves parsers whose accepted types differ.
    template <typename Parse>
    void expectRefused (Parse&& parse, const std::vector<Refusal>& refused)
    {
        for (const auto& c : refused)
        {
            // The result needs a name: get_if returns a pointer into it, which is read after that
            // statement ends.
            const auto parsed = parse (c.words);
            const auto* error = std::get_if<cli::OptionError> (&parsed);
            // A row that was accepted gives nullptr here. The ASSERT leaves this helper before the
            // pointer is used, so the rows after it are not run, while the calling test goes on.
            ASSERT_NE (error, nullptr) << c.words.joinIntoString (" ");
            EXPECT_EQ (error->message, c.error) << c.words.joinIntoString (" ");
        }
    }
}

// Rows sit just past a limit where there is one: a prefix of 21 letters against 20, a scene of 65
// characters against 64, a note of 501 against 500, a pre-roll of 30.5 seconds against 30. The
// number rows pin plain decimal notation, so 1e3, "2s", "1.2.3" and a lone point are refused.
TEST (Options, RecordOptionsAreReadOrRefusedWithTheReason)
{
    // A word after an option that takes a value is read as that value even when it starts with a
    // dash: "--seconds -5" is refused for its number, not as an unknown argument "-5". "--device="
    // with nothing behind the sign counts as a missing value.
    expectRefused ([] (const juce::StringArray& words) { return cli::parseRecordOptions (recordArguments (words)); }, {
        { {}, "--device is needed (see \"brivel-recorder devices\")" },
        { { "--channels", "1-2" }, "--device is needed (see \"brivel-recorder devices\")" },
        { { "--device", "tone", "--loud" }, "unknown argument \"--loud\"" },
        { { "tone" }, "unknown argument \"tone\"" },
        { { "--device" }, "--device needs a value" },
        { { "--device=" }, "--device needs a value" },
        { { "--device", "tone", "--rate" }, "--rate needs a value" },
        { { "--device", "tone", "--bits", "8" }, "--bits must be 16, 24 or 32, not \"8\"" },
        { { "--device", "tone", "--bits=24.0" }, "--bits must be 16, 24 or 32, not \"24.0\"" },
        { { "--device", "tone", "--prefix", "../up" },
          "the prefix \"../up\" is not allowed: at most 20 letters, digits, '-' and '_'" },
        { { "--device", "tone", "--prefix", "abcdefghijklmnopqrstu" },
          "the prefix \"abcdefghijklmnopqrstu\" is not allowed: at most 20 letters, digits, '-' and '_'" },
        { { "--device", "tone", "--prefix", "abcdefghijklmnopqrst-001" },   // a numbered take's name, not a prefix
          "the prefix \"abcdefghijklmnopqrst-001\" is not allowed: at most 20 letters, digits, '-' and '_'" },
        { { "--device", "tone", "--names", "Kick,Sn\x07re" }, "--names: the name \"Sn\x07re\" holds a control character" },
        { { "--device", "tone", "--names=Kick,nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn" },
          "--names: the name \"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn\" is longer than 64 characters" },
        { { "--device", "tone", "--names" }, "--names needs a value" },
        { { "--device", "tone", "--seconds", "0" }, "--seconds must be a positive number, not \"0\"" },
        { { "--device", "tone", "--seconds", "-5" }, "--seconds must be a positive number, not \"-5\"" },
        { { "--device", "tone", "--seconds", "1e3" }, "--seconds must be a positive number, not \"1e3\"" },
        { { "--device", "tone", "--pre-roll", "30.5" }, "--pre-roll must be a number of seconds from 0 to 30, not \"30.5\"" },
        { { "--device", "tone", "--pre-roll", "-1" }, "--pre-roll must be a number of seconds from 0 to 30, not \"-1\"" },
        { { "--device", "tone", "--pre-roll", "." }, "--pre-roll must be a number of seconds from 0 to 30, not \".\"" },
        { { "--device", "tone", "--pre-roll", "2s" }, "--pre-roll must be a number of seconds from 0 to 30, not \"2s\"" },
        { { "--device", "tone", "--pre-roll", "1.2.3" }, "--pre-roll must be a number of seconds from 0 to 30, not \"1.2.3\"" },
        { { "--device", "tone", "--pre-roll", "1..5" }, "--pre-roll must be a number of seconds from 0 to 30, not \"1..5\"" },
        { { "--device", "tone", "--seconds", "1.2.3" }, "--seconds must be a positive number, not \"1.2.3\"" },
        { { "--device", "tone", "--seconds", "." }, "--seconds must be a positive number, not \".\"" },
        { { "--device", "tone", "--pre-roll" }, "--pre-roll needs a value" },
        { { "--device", "tone", "--numbered", "--overwrite" }, "--overwrite does not go with --numbered: a numbered take never replaces another" },
        { { "--device", "tone", "--scene", juce::String::repeatedString ("s", 65) }, "--scene: the scene is longer than 64 characters" },
        { { "--device", "tone", "--note", juce::String::repeatedString ("n", 501) }, "--note: the note is longer than 500 characters" },
        { { "--device", "tone", "--scene", "a\tb" }, "--scene: the scene holds a control character" },
        { { "--device", "tone", "--note" }, "--note needs a value" },
        { { "--device", "tone", "--folder", "/" + juce::String::repeatedString ("d", 5000) },
          "the folder path is longer than the system allows" },
    });
}

// An option's value may follow as the next word or after an equals sign, and the order of the
// options doesn't matter. The rows mix both forms and compare the result with a struct filled by
// hand.
TEST (Options, RecordOptionsTakeBothFormsAndTheirDefaults)
{
    // Apart from the device, this struct keeps the values it is constructed with, so the first
    // case proves that the parser leaves options that weren't given at those defaults.
    cli::RecordOptions defaults;
    defaults.device = "JACK - tone";

    cli::RecordOptions given;
    given.device = "tone";
    given.channels = "1-8,12";
    given.rate = "44100";
    given.bits = 16;
    given.prefix = "Rehearsal";
    given.folder = "takes";
    given.seconds = 2.5;
    given.overwrite = true;
    given.broadcastWave = true;
    // Expected from " Kick,,Vox 1 ": the blanks at the ends are dropped, the one inside "Vox 1"
    // stays, and the empty entry between the commas keeps its place, so "Vox 1" remains the third
    // name rather than moving up to second.
    given.trackNames = std::vector<juce::String> { "Kick", "", "Vox 1" };
    given.preRoll = 2.5;

    cli::RecordOptions numbered;
    numbered.device = "tone";
    numbered.prefix = "Gig1";
    numbered.numbered = true;

    // The notes ask for Broadcast Wave files, which carry them.
    cli::RecordOptions noted = defaults;
    noted.device = "tone";
    // The words of this case hold no --bwf; the flag has to come from the notes alone.
    noted.broadcastWave = true;
    // Filled from --scene, --note and --circled in that order. The line break in the note is
    // accepted, unlike the tab in a scene that the refusals above list.
    noted.notes = { "12A", "two\nlines", true };

    struct Case
    {
        juce::StringArray words;   // after "record"
        cli::RecordOptions expected;
    };
    const Case cases[] = {
        { { "--device", "JACK - tone" }, defaults },
        { { "--device", "tone", "--numbered", "--prefix", "Gig1" }, numbered },
        { { "--channels=1-8,12", "--device", "tone", "--rate", "44100", "--bits=16", "--folder", "takes", "--prefix=Rehearsal",
            "--seconds", "2.5", "--overwrite", "--bwf", "--names", " Kick,,Vox 1 ", "--pre-roll=2.5" }, given },
        { { "--device", "tone", "--scene", "12A", "--note=two\nlines", "--circled" }, noted },
    };

    for (const auto& c : cases)
    {
        // Parsed afresh for each case, so nothing carries over from one row to the next.
        const auto parsed = cli::parseRecordOptions (recordArguments (c.words));
        ASSERT_TRUE (std::holds_alternative<cli::RecordOptions> (parsed)) << c.words.joinIntoString (" ");
        const auto& o = std::get<cli::RecordOptions> (parsed);
        const auto& e = c.expected;
        const auto text = c.words.joinIntoString (" ");
        // Covers the part shared with serve; the lines below add what is compared for record
        // alone.
        expectSameTakeOptions (o, e, text);
        EXPECT_EQ (o.folder, e.folder) << text;
        EXPECT_EQ (o.seconds, e.seconds) << text;
        EXPECT_EQ (o.overwrite, e.overwrite) << text;
        EXPECT_TRUE (o.notes == e.notes) << text;
    }
}

// The program's arguments are UTF-8, as the system hands them over: letters beyond ASCII reach
// every option whole, whatever the locale. An argument that is not UTF-8 (Latin-1's bytes, a
// sequence cut short, an overlong form, an encoded surrogate) is refused with its bad bytes shown,
// never read as another encoding.
TEST (Options, ArgumentsAreReadAsUtf8OrRefused)
{
    // A hex escape in a C++ literal takes in all the hex digits that follow it, and the "b" of
    // "bung" is one. The literal is therefore split after \x9c; joined, the escape would run on
    // into the word.
    const char* const given[] = { "brivel-recorder", "record", "--device", "Ger\xc3\xa4t", "--folder", "/tmp/Aufnahmen M\xc3\xa4rz",
                                  "--names", "Gesang \xc3\xa9,\xc3\x9c" "bung,Gitarre \xf0\x9f\x8e\xb8" };
    // Takes the count and array as main receives them, with the program's name at index 0, and
    // yields either an argument list ready for the parsers or an OptionError.
    const auto decoded = cli::decodeArguments ((int) std::size (given), given);
    ASSERT_TRUE (std::holds_alternative<juce::ArgumentList> (decoded));
    const auto parsed = cli::parseRecordOptions (std::get<juce::ArgumentList> (decoded));
    // The message after << is evaluated on failure only, so std::get is not asked for an
    // OptionError that the variant doesn't hold.
    ASSERT_TRUE (std::holds_alternative<cli::RecordOptions> (parsed)) << std::get<cli::OptionError> (parsed).message;
    const auto& options = std::get<cli::RecordOptions> (parsed);
    // CharPointer_UTF8 tells juce::String how to read the bytes; its constructor from a plain char
    // pointer is meant for ASCII text.
    EXPECT_EQ (options.device, juce::String (juce::CharPointer_UTF8 ("Ger\xc3\xa4t")));
    EXPECT_EQ (options.folder, std::optional (juce::String (juce::CharPointer_UTF8 ("/tmp/Aufnahmen M\xc3\xa4rz"))));
    // Counts characters, not bytes: "Aufnahmen März" is 9 + 1 + 4 = 14 characters but 15 bytes,
    // since the "ä" takes two. Reading the bytes as Latin-1 would give 15.
    EXPECT_EQ (juce::File (options.folder.value_or ("")).getFileName().length(), 14);
    ASSERT_TRUE (options.trackNames.has_value());
    const std::vector<juce::String> names { juce::CharPointer_UTF8 ("Gesang \xc3\xa9"), juce::CharPointer_UTF8 ("\xc3\x9c" "bung"),
                                            juce::CharPointer_UTF8 ("Gitarre \xf0\x9f\x8e\xb8") };
    EXPECT_EQ (*options.trackNames, names);

    struct Bad
    {
        const char* argument;
        // The quoted form expected inside the message: bad bytes appear as \x and two capital hex
        // digits, while valid characters stay as they are. In the second row the "ä" is kept and
        // just the lone last byte is written out as \xC3.
        const char* shown;
    };
    const Bad bad[] = {
        { "/tmp/Aufnahmen M\xe4rz", "\"/tmp/Aufnahmen M\\xE4rz\"" },     // Latin-1
        { "M\xc3\xa4rz \xc3", "\"M\xc3\xa4rz \\xC3\"" },                    // the last character cut short
        { "\xc0\xaf", "\"\\xC0\\xAF\"" },                               // an overlong "/"
        { "a\xed\xa0\x80" "b", "\"a\\xED\\xA0\\x80b\"" },                  // a surrogate, encoded
        { "\xf4\x90\x80\x80", "\"\\xF4\\x90\\x80\\x80\"" },                 // past U+10FFFF
    };
    for (const auto& b : bad)
    {
        SCOPED_TRACE (b.argument);
        for (const int at : { 1, 4 })   // as the command's name, or as an option's value
        {
            // Built anew for each position, so exactly one word is bad at a time and the refusal
            // can't come from the one replaced before.
            const char* words[] = { "brivel-recorder", "align", "--out", "copies", "takes" };
            words[at] = b.argument;
            const auto refused = cli::decodeArguments ((int) std::size (words), words);
            ASSERT_TRUE (std::holds_alternative<cli::OptionError> (refused));
            const auto& message = std::get<cli::OptionError> (refused).message;
            // Two separate searches, because the wording around the shown argument is left open.
            EXPECT_TRUE (message.contains (juce::CharPointer_UTF8 (b.shown)) && message.contains ("is not UTF-8")) << message;
        }
    }

    // The window is started with anything that is not a command's name.
    const char* const window[] = { "brivel-recorder", "M\xe4rz" };
    // A first word that isn't valid UTF-8 matches no command, so this is answered with false
    // rather than with a refusal.
    EXPECT_FALSE (cli::isCommand (2, window));
    const char* const command[] = { "brivel-recorder", "align", "M\xe4rz" };
    // The command's name alone decides here: the bad bytes in a later word don't turn the line
    // into a start of the window. They are refused when the command is run, which ends with the
    // usage error's status.
    EXPECT_TRUE (cli::isCommand (3, command));
    EXPECT_EQ (cli::run (3, command), cli::usageError);
}

// Ties three things to the option table: the --help text, the manual page and the parsers. An
// option added to the table but left out of one of them fails here, with the option's name in the
// output.
TEST (Options, UsageAndManualListEveryOptionOfTheTable)
{
    const auto usage = cli::usageText();

    // Every option the table gives a command is one its parser takes, given with what the
    // command needs besides it.
    const auto parses = [] (cli::Command command, juce::StringArray words)
    {
        // Stands in the place of the command's name, which these parsers don't check; the switch
        // below picks the parser instead.
        juce::StringArray all { "x" };
        all.addArray (words);
        const juce::ArgumentList args ("brivel-recorder", all);
        switch (command)
        {
            case cli::Command::devices: return std::holds_alternative<cli::DevicesOptions> (cli::parseDevicesOptions (args));
            case cli::Command::record:  return std::holds_alternative<cli::RecordOptions> (cli::parseRecordOptions (args));
            case cli::Command::align:   return std::holds_alternative<cli::AlignOptions> (cli::parseAlignOptions (args));
            case cli::Command::serve:   return std::holds_alternative<cli::ServeOptions> (cli::parseServeOptions (args));
            case cli::Command::report:  return std::holds_alternative<cli::ReportOptions> (cli::parseReportOptions (args));
        }
        // Reached for a command without a case above. Returning false makes the check of its
        // options fail instead of passing unnoticed.
        return false;
    };
    // The least each command accepts, so that a failure in the loop below points to the option
    // added to it.
    const auto needed = [] (cli::Command command) -> juce::StringArray
    {
        switch (command)
        {
            case cli::Command::devices: return {};
            case cli::Command::record:  return { "--device", "tone" };
            case cli::Command::align:   return { "takes", "--trim" };
            case cli::Command::serve:   return { "--device", "tone", "--folder", "takes" };
            case cli::Command::report:  return { "takes" };
        }
        return {};
    };

    for (const auto& command : cli::commands())
    {
        // The synopsis and options of this command alone, so an option that is described just
        // under another command doesn't count.
        const auto synopsis = cli::manualSynopsis (command.command);
        const auto manual = cli::manualOptions (command.command);
        EXPECT_TRUE (cli::manualSynopsis().contains (synopsis)) << command.name;

        for (const auto& option : cli::optionsOf (command.command))
        {
            const juce::String name (option.name);
            // The name is padded to 12 columns after an indent of two: "--bits" is followed by six
            // blanks before its text. The line breaks at both ends make sure that the whole entry
            // matches, not a part of a longer one.
            EXPECT_TRUE (usage.contains ("\n  " + name.paddedRight (' ', 12) + option.usage + "\n")) << name;
            // The manual is roff source, where a literal hyphen is written \-, so "--bits" is
            // looked up as "\-\-bits".
            EXPECT_TRUE (synopsis.contains (name.replace ("-", "\\-"))) << command.name << " " << name;
            EXPECT_TRUE (manual.contains (name.replace ("-", "\\-"))) << command.name << " " << name;
            EXPECT_TRUE (manual.contains (option.manual)) << command.name << " " << name;

            auto words = needed (command.command);
            // An option that the command needs anyway, such as --device for record, is already
            // among the words and would otherwise be given twice. The words are parsed in either
            // case.
            if (! words.contains (name))
            {
                words.add (name);
                // A null value marks a switch that takes none. Otherwise the sample has to pass
                // that option's own check: 16 where the value is one of a set of literals, 1 for
                // the two durations, an address with a port for --listen, and "x" where free text
                // will do.
                if (option.value != nullptr)
                    words.add (option.literalValue ? "16" : (name == "--seconds" || name == "--pre-roll" ? "1" : name == "--listen" ? "127.0.0.1:9" : "x"));
            }
            EXPECT_TRUE (parses (command.command, words)) << command.name << " " << words.joinIntoString (" ");
        }
    }

    // Every exit status is in --help and in the manual.
    for (const auto& status : cli::exitStatuses())
    {
        // Long status texts are wrapped in the usage, so a line break with its 13 blanks of indent
        // is turned back into one blank before searching for the unbroken text.
        EXPECT_TRUE (usage.replace ("\n             ", " ").contains (juce::String ((int) status.status) + " " + status.usage)) << status.usage;
        // In the manual the status number stands in bold on a line of its own, through roff's .B,
        // with its text directly below.
        EXPECT_TRUE (cli::manualExitStatuses().contains (".B " + juce::String ((int) status.status) + "\n" + status.manual)) << status.usage;
    }

    // Pins the order of record's options and the place where its synopsis wraps, which the
    // searches for single options above would not notice.
    EXPECT_TRUE (usage.contains ("brivel-recorder record --device NAME [--channels LIST] [--rate HZ] [--bits 16|24|32]\n"
                                 "                              [--folder DIR] [--prefix NAME] [--numbered] [--seconds S]\n"));
}

// Covers what differs from record: --folder is required, and --seconds and --overwrite are
// unknown. The shared options get a few rows to show that their checks run here too.
TEST (Options, ServeOptionsAreReadOrRefusedWithTheReason)
{
    // "--folder=" followed by "x" is refused because the equals sign ends the search for a value:
    // the next word is not taken instead. The tab in "Vox\t1" is expected as a blank in the
    // message.
    expectRefused ([] (const juce::StringArray& words) { return cli::parseServeOptions (serveArguments (words)); }, {
        { {}, "--device is needed (see \"brivel-recorder devices\")" },
        { { "--folder", "takes" }, "--device is needed (see \"brivel-recorder devices\")" },
        { { "--device", "tone" }, "--folder is needed" },
        { { "--device", "tone", "--folder", "takes", "--seconds", "5" }, "unknown argument \"--seconds\"" },
        { { "--device", "tone", "--folder", "takes", "--overwrite" }, "unknown argument \"--overwrite\"" },
        { { "--device", "tone", "--folder", "takes", "extra" }, "unknown argument \"extra\"" },
        { { "--device", "tone", "--folder" }, "--folder needs a value" },
        { { "--device", "tone", "--folder=", "x" }, "--folder needs a value" },
        { { "--device", "tone", "--folder", "takes", "--bits", "20" }, "--bits must be 16, 24 or 32, not \"20\"" },
        { { "--device", "tone", "--folder", "takes", "--names", "Kick,Vox\t1" }, "--names: the name \"Vox 1\" holds a control character" },
        { { "--device", "tone", "--folder", "takes", "--prefix", "a/b" },
          "the prefix \"a/b\" is not allowed: at most 20 letters, digits, '-' and '_'" },
        { { "--device", "tone", "--folder", "/" + juce::String::repeatedString ("d", 5000) },
          "the folder path is longer than the system allows" },
    });
}

// --listen takes exactly one address and port: an IPv4 address, or an IPv6 one in brackets. The
// web library would read more (a list of ports, each bound; suffixes; host names it resolves
// itself), and a list that starts with a loopback address once passed for one while another
// entry bound every interface.
TEST (Options, ListenTakesOneAddressAndPortOnly)
{
    // Also the reason for a leading zero (08765), for letters after the digits and for a service
    // name such as http: the port has to be a plain decimal number.
    const juce::String ports = "a port from 1 to 65535 after the address";
    const juce::String ipv4 = "an IPv4 address as four numbers (a host name is not looked up)";
    struct Case
    {
        const char* listen;
        juce::String refusal;   // the reason after "--listen takes ", or empty: accepted
    };
    // Where several reasons could apply, the rows fix which one is told: a comma anywhere makes it
    // a list, even with nothing behind it, whatever the addresses around it are.
    const Case cases[] = {
        { "127.0.0.1:8765", {} },
        { "0.0.0.0:8765", {} },
        { "192.168.1.5:1", {} },
        { "127.0.0.1:65535", {} },
        { "[::1]:8765", {} },
        { "[::]:8765", {} },
        { "[fd00::5]:80", {} },
        { "127.0.0.1:8765,0.0.0.0:8766", "one address and port, not a list" },
        { "127.0.0.1:8765,[::]:8766", "one address and port, not a list" },
        { "[::1]:8765,0.0.0.0:8766", "one address and port, not a list" },
        { "127.0.0.1:8765,", "one address and port, not a list" },
        { "8765", "ADDR:PORT (for example" },
        { "+8765", "ADDR:PORT (for example" },
        { "127.0.0.1", "ADDR:PORT (for example" },
        { "127.0.0.1:", ports },
        { "127.0.0.1:0", ports },
        { "127.0.0.1:65536", ports },
        { "127.0.0.1:08765", ports },
        { "127.0.0.1:8765s", ports },
        { "127.0.0.1:8765r", ports },
        { "0.0.0.0:http", ports },
        { "[::1]:65536", ports },
        { "127.0.0.1:123456", ports },
        { "localhost:8765", ipv4 },
        { "localhost.evil.example:8765", ipv4 },
        { "127.0.0.1.nip.io:8765", ipv4 },
        { "127.1:8765", ipv4 },
        { "127.0.0.01:8765", ipv4 },
        { "127.0.0.256:8765", ipv4 },
        { ":8765", ipv4 },
        { "::1:8765", "an IPv6 address in brackets ([::1]:8765)" },
        { "[::1]8765", "an IPv6 address in brackets followed by :PORT" },
        { "[::1", "an IPv6 address in brackets followed by :PORT" },
        { "[127.0.0.1]:8765", "an IPv6 address in the brackets" },
        { "[localhost]:8765", "an IPv6 address in the brackets" },
        { "[fe80::1%eth0]:8765", "an IPv6 address in the brackets" },
    };

    for (const auto& c : cases)
    {
        const auto parsed = cli::parseServeOptions (serveArguments ({ "--device", "tone", "--folder", "takes", "--listen", c.listen }));
        if (c.refusal.isEmpty())
        {
            ASSERT_TRUE (std::holds_alternative<cli::ServeOptions> (parsed)) << c.listen << ": " << std::get<cli::OptionError> (parsed).message;
            // The address is kept as it was written, brackets included.
            EXPECT_EQ (std::get<cli::ServeOptions> (parsed).listen, c.listen);
            continue;
        }
        const auto* error = std::get_if<cli::OptionError> (&parsed);
        ASSERT_NE (error, nullptr) << c.listen;
        // A prefix is compared because some rows give just the beginning of the reason, such as
        // "ADDR:PORT (for example". The end of the message is checked separately below: it repeats
        // the refused value in quotes.
        EXPECT_TRUE (error->message.startsWith ("--listen takes " + c.refusal)) << c.listen << ": " << error->message;
        EXPECT_TRUE (error->message.endsWith ("\"" + juce::String (c.listen) + "\"")) << c.listen << ": " << error->message;
    }
}

// The counterpart of the record test, with the options that serve adds: --listen and --new-token.
TEST (Options, ServeOptionsTakeBothFormsAndTheirDefaults)
{
    cli::ServeOptions defaults;
    defaults.device = "JACK - tone";
    // Set by hand because serve has no default folder and refuses to start without one.
    defaults.folder = "takes";

    cli::ServeOptions given;
    given.device = "tone";
    given.folder = "/srv/takes";
    given.channels = "1-8,12";
    given.rate = "44100";
    given.bits = 16;
    given.prefix = "Rehearsal";
    given.listen = "0.0.0.0:9000";
    given.broadcastWave = true;
    given.newToken = true;
    // Expected from "--names=,Snare": the empty entry before the comma holds the first place, so
    // "Snare" is the second name.
    given.trackNames = std::vector<juce::String> { "", "Snare" };
    // The upper end of the range, which is still accepted.
    given.preRoll = 30.0;
    given.numbered = true;

    struct Case
    {
        juce::StringArray words;   // after "serve"
        cli::ServeOptions expected;
    };
    const Case cases[] = {
        { { "--device", "JACK - tone", "--folder=takes" }, defaults },
        { { "--channels=1-8,12", "--device", "tone", "--rate", "44100", "--bits=16", "--folder", "/srv/takes", "--prefix=Rehearsal",
            "--listen", "0.0.0.0:9000", "--bwf", "--new-token", "--names=,Snare", "--pre-roll", "30", "--numbered" }, given },
    };

    for (const auto& c : cases)
    {
        const auto parsed = cli::parseServeOptions (serveArguments (c.words));
        ASSERT_TRUE (std::holds_alternative<cli::ServeOptions> (parsed)) << c.words.joinIntoString (" ");
        const auto& o = std::get<cli::ServeOptions> (parsed);
        const auto& e = c.expected;
        const auto text = c.words.joinIntoString (" ");
        expectSameTakeOptions (o, e, text);
        EXPECT_EQ (o.folder, e.folder) << text;
        EXPECT_EQ (o.listen, e.listen) << text;
        EXPECT_EQ (o.newToken, e.newToken) << text;
    }
    // Written out as a literal because the first case compares the parser with this same struct
    // and would follow a changed default. The default is a loopback address, so serve can't be
    // reached from other machines unless --listen is given.
    EXPECT_EQ (juce::String (defaults.listen), "127.0.0.1:8765");
}
