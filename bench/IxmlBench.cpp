// What reading an iXML chunk of another recorder costs when its text is full of references: a
// document of 1,000 to 12,000 of them (12,000 "&amp;" fill most of the 64 KiB chunk the reader
// takes), parsed as a take's file is read when its folder is listed or lined up. The time per
// reference stays the same at every size when the check of the references is linear.
#include <benchmark/benchmark.h>

#include "engine/IxmlChunk.h"

namespace
{
    void parseReferences (benchmark::State& state)
    {
        const int references = (int) state.range (0);
        const auto document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><PROJECT>"
                              + juce::String::repeatedString ("&amp;", references - 2)
                              + "</PROJECT><TRACK_LIST><TRACK><CHANNEL_INDEX>3</CHANNEL_INDEX><NAME>&lt;Kick&gt;</NAME></TRACK></TRACK_LIST></BWFXML>";

        for (auto _ : state)
        {
            auto fields = engine::parseIxml (document);
            if (! fields || fields->channel != 3)
                state.SkipWithError ("the document was not read");
            benchmark::DoNotOptimize (fields);
        }
        state.counters["references"] = references;
        state.counters["ns_per_reference"] = benchmark::Counter ((double) references * 1e-9, benchmark::Counter::kIsIterationInvariantRate
                                                                                                  | benchmark::Counter::kInvert);
    }
}

BENCHMARK (parseReferences)->Arg (1000)->Arg (4000)->Arg (12000)->Unit (benchmark::kMillisecond)->UseRealTime();
