#include <gtest/gtest.h>

#include "cli/ManualTables.h"
#include "cli/Options.h"
#include "support/RemoteApiFixture.h"

// Each request the manual page lists is one the API answers, with the method the page gives it,
// and the other method is refused with 405.
TEST_F (RemoteApiFixture, EveryRequestTheManualListsIsAnsweredWithItsMethod)
{
    auto a = api();
    for (const auto& listed : cli::serveRequests())
    {
        const auto path = juce::String (listed.path).replace ("TAKE.zip", "Track.zip").replace ("TAKE/FILE", "Track/Track01.wav");
        const juce::String example (listed.example);
        const bool post = juce::String (listed.method) == "POST";
        ASSERT_TRUE (post || juce::String (listed.method) == "GET") << listed.method;

        const auto answered = a.handle (request (listed.method, path + (example.startsWith ("?") ? "?limit=5" : ""), post ? example : juce::String()));
        EXPECT_NE (answered.status, 404) << path << " " << answered.body;
        EXPECT_NE (answered.status, 405) << path << " " << answered.body;
        EXPECT_LT (answered.status, 500) << path << " " << answered.body;

        const auto refused = a.handle (request (post ? "GET" : "POST", path, post ? juce::String() : "{}"));
        EXPECT_EQ (refused.status, 405) << path << " " << refused.body;
    }
}
