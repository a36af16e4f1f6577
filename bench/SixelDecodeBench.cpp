// A 4000 x 3000 Sixel of thin lines (two colours a band, drawn over each other as encoders do)
// decoded at its own width and no wider than views of 1600 and 800 pixels show it: what the
// smaller decodes cost beside the whole one.
#include "terminal/graphics/SixelDecoder.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace corvix;

namespace {

std::string thinLines(int width, int height)
{
    std::string band;
    for (int x = 0; x < width; x++) band += x % 4 == 3 ? '?' : '~';
    std::string data = "#0;2;100;100;100#1;2;0;0;0";
    for (int top = 0; top < height; top += 6) {
        if (top) data += "-";
        data += "#0" + band + "$#1";
        for (int x = 0; x < width; x++) data += x % 4 == 3 ? '~' : '?';
    }
    return data;
}

void BM_SixelDecode(benchmark::State& state)
{
    const std::string data = thinLines(4000, 3000);
    SixelDecoder decoder;
    decoder.put({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
    decoder.setShownWidth(state.range(0));
    for (auto _ : state) {
        if (!decoder.decode({})) state.SkipWithError("did not decode");
        benchmark::DoNotOptimize(decoder.pixels().data());
    }
    state.SetItemsProcessed(state.iterations() * 4000 * 3000);
}
BENCHMARK(BM_SixelDecode)->Arg(0)->Arg(1600)->Arg(800)->Unit(benchmark::kMillisecond);

} // namespace
