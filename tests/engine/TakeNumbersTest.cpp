#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

#include "engine/TakeNaming.h"
#include "engine/TakeRequest.h"

namespace
{
    // A destination folder of the test's own, with entries of its choosing.
    struct Destination
    {
        Destination() { folder.createDirectory(); }
        ~Destination()
        {
            std::error_code ignored;   // the standard library's: quicker than the framework's for many entries
            std::filesystem::remove_all (folder.getFullPathName().toStdString(), ignored);
        }

        void folders (std::initializer_list<const char*> names)
        {
            for (const auto* name : names)
                EXPECT_TRUE (folder.getChildFile (name).createDirectory()) << name;
        }

        void files (std::initializer_list<const char*> names)
        {
            for (const auto* name : names)
                EXPECT_TRUE (folder.getChildFile (name).replaceWithText ("x")) << name;
        }

        void link (const char* name, const juce::File& target)
        {
            EXPECT_EQ (symlink (target.getFullPathName().toRawUTF8(), folder.getChildFile (name).getFullPathName().toRawUTF8()), 0) << name;
        }

        juce::File folder { juce::File::createTempFile ("numbered") };
    };
}

// The next number is one more than the highest the prefix's numbered take folders give, whatever
// else is there: gaps are not filled, other names and other prefixes' numbers do not count,
// names with a number spelt otherwise than the recorder spells it do not either, nor files and
// links under a take's name (a link is not followed either).
TEST (TakeNumbers, TheNextNumberFollowsTheHighestOfThePrefixWhateverElseIsThere)
{
    const juce::File elsewhere = juce::File::createTempFile ("elsewhere");
    ASSERT_TRUE (elsewhere.getChildFile ("Gig-500").createDirectory());

    struct Case
    {
        const char* what;
        const char* prefix;
        std::function<void (Destination&)> lay;
        int next;
    };
    const Case cases[] = {
        { "an empty folder", "Gig", [] (Destination&) {}, 1 },
        { "gaps", "Gig", [] (Destination& d) { d.folders ({ "Gig-001", "Gig-005", "Gig-003" }); }, 6 },
        { "unrelated names", "Gig",
          [] (Destination& d)
          {
              d.folders ({ "Gig", "Track", "Track-040", "Gig-1-030", "gig-050", "Gig_060", "Gig-abc", "Gig-002" });
              d.files ({ "Gig01.wav", "notes.txt", "Gig-070.wav", "Gig-080x", ".Gig-090" });
          }, 3 },
        { "higher numbers", "Gig", [] (Destination& d) { d.folders ({ "Gig-001", "Gig-998", "Gig-999" }); }, 1000 },
        { "past 999", "Gig", [] (Destination& d) { d.folders ({ "Gig-999", "Gig-1000", "Gig-0999" }); }, 1001 },
        { "a number spelt otherwise or too long", "Gig",
          [] (Destination& d)
          {
              d.folders ({ "Gig-003", "Gig-01", "Gig-0050", "Gig-000", "Gig-1234567", "Gig-99999999999999999999", "Gig-+77", "Gig- 88" });
          }, 4 },
        { "a prefix ending in a digit", "Gig1",
          [] (Destination& d) { d.folders ({ "Gig1-004", "Gig-005", "Gig10-009", "Gig1004", "Gig11-010" }); }, 5 },
        { "a prefix with a dash", "Gig-1", [] (Destination& d) { d.folders ({ "Gig-1-002", "Gig-100", "Gig-1" }); }, 3 },
        { "links, neither followed nor counted", "Gig",
          [&elsewhere] (Destination& d)
          {
              d.folders ({ "Gig-002" });
              d.link ("Gig-007", elsewhere);
              d.link ("Gig-008", elsewhere.getChildFile ("gone"));
              d.link ("Other", elsewhere);
          }, 3 },
        { "files under a take's name", "Gig", [] (Destination& d) { d.folders ({ "Gig-004" }); d.files ({ "Gig-020", "Gig-005" }); }, 5 },
        { "the default prefix", "", [] (Destination& d) { d.folders ({ "Track-004", "Track" }); }, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Destination d;
        c.lay (d);
        const auto next = engine::nextTakeNumber (d.folder, c.prefix);
        EXPECT_EQ (next.number, c.next);
        EXPECT_EQ (next.problem, "");
    }
    elsewhere.deleteRecursively();

    // A folder not made yet begins at 1; one whose prefix has had the highest number has none left.
    Destination d;
    EXPECT_EQ (engine::nextTakeNumber (d.folder.getChildFile ("not yet"), "Gig").number, 1);
    d.folders ({ "Gig-999999" });
    const auto none = engine::nextTakeNumber (d.folder, "Gig");
    EXPECT_EQ (none.number, 0);
    EXPECT_EQ (none.problem, "no take number is left after Gig-999999");
}

// A folder of a hundred thousand entries is read through by name, none opened: the highest
// number among them is found.
TEST (TakeNumbers, AFolderOfManyEntriesIsReadThroughByName)
{
    Destination d;
    const auto path = d.folder.getFullPathName();
    for (int i = 0; i < 100000; ++i)
    {
        const auto name = path + (i % 2 == 0 ? "/Other-" : "/noise") + juce::String (i);
        const int fd = open (name.toRawUTF8(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE (fd, 0) << name;
        close (fd);
    }
    d.folders ({ "Gig-731", "Gig-040" });
    EXPECT_EQ (engine::nextTakeNumber (d.folder, "Gig").number, 732);
}

// Takes are listed by name, a prefix's numbered takes by their number after the take of the
// prefix alone; the order is a total one (any two names, one before the other).
TEST (TakeNumbers, NumberedTakesSortInTheOrderTheyWereMade)
{
    const juce::StringArray sorted { "Gig", "Gig-001", "Gig-002", "Gig-999", "Gig-1000", "Gig-12000", "Gig-0001",
                                     "Gig-1-001", "Gig1", "Gig1-001", "Gig1-010", "Track", "Track-001" };
    auto shuffled = sorted;
    std::mt19937 random (7);
    for (int round = 0; round < 5; ++round)
    {
        std::shuffle (shuffled.begin(), shuffled.end(), random);
        std::sort (shuffled.begin(), shuffled.end(), engine::takeNameBefore);
        EXPECT_EQ (shuffled, sorted);
    }
    for (const auto& a : sorted)
        for (const auto& b : sorted)
            EXPECT_EQ (engine::takeNameBefore (a, b) || engine::takeNameBefore (b, a), a != b) << a << " " << b;
}

// Claiming a number makes its folder, and the destination when it is missing: two claims in a
// row never get the same number, and a take folder that is there already (another recorder's)
// is passed over.
TEST (TakeNumbers, ClaimingANumberMakesItsFolderAndNeverReusesOne)
{
    Destination d;
    const auto destination = d.folder.getChildFile ("new").getChildFile ("takes");
    for (int expected : { 1, 2, 3 })
    {
        const auto claimed = engine::claimTakeNumber (destination, "Gig");
        EXPECT_EQ (claimed.number, expected);
        EXPECT_EQ (claimed.reason, "");
        EXPECT_EQ (claimed.folder, destination.getChildFile (engine::takeFolderName ("Gig", expected)));
        EXPECT_TRUE (claimed.folder.isDirectory());
    }

    // Names that are taken but not counted (a file, a link) are passed over when the folder is made.
    Destination taken;
    taken.files ({ "Gig-001" });
    taken.link ("Gig-002", taken.folder.getChildFile ("nowhere"));
    taken.folders ({ "Gig-0003" });
    ASSERT_EQ (engine::nextTakeNumber (taken.folder, "Gig").number, 1);
    const auto passed = engine::claimTakeNumber (taken.folder, "Gig");
    EXPECT_EQ (passed.number, 3);
    EXPECT_TRUE (taken.folder.getChildFile ("Gig-003").isDirectory());
    EXPECT_EQ (taken.folder.getChildFile ("Gig-001").loadFileAsString(), "x");

    // A destination that is a file: the reason, and no number.
    ASSERT_TRUE (d.folder.getChildFile ("plain").replaceWithText ("x"));
    const auto refused = engine::claimTakeNumber (d.folder.getChildFile ("plain"), "Gig");
    EXPECT_EQ (refused.number, 0);
    EXPECT_EQ (refused.folder, d.folder.getChildFile ("plain"));
    EXPECT_NE (refused.reason, "");
}

// Recorders claiming numbers in one folder at the same moment (two `record --numbered` started
// together, a service and a hand-started take): every claim gets a number of its own, and the
// numbers together are 1 to N, none skipped for nothing and none twice.
TEST (TakeNumbers, ClaimsAtTheSameMomentNeverShareANumber)
{
    Destination d;
    constexpr int threads = 4, each = 25;
    std::vector<std::vector<int>> got (threads);
    std::vector<std::thread> claimers;
    for (int t = 0; t < threads; ++t)
        claimers.emplace_back ([&, t]
        {
            for (int i = 0; i < each; ++i)
                got[(size_t) t].push_back (engine::claimTakeNumber (d.folder, "Gig").number);
        });
    for (auto& c : claimers)
        c.join();

    std::set<int> numbers;
    for (const auto& g : got)
        for (int n : g)
        {
            EXPECT_TRUE (numbers.insert (n).second) << n << " twice";
            EXPECT_TRUE (d.folder.getChildFile (engine::takeFolderName ("Gig", n)).isDirectory()) << n;
        }
    EXPECT_EQ ((int) numbers.size(), threads * each);
    EXPECT_EQ (*numbers.begin(), 1);
    EXPECT_EQ (*numbers.rbegin(), threads * each);
}
