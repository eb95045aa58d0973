// Loading the large server inventory (100 countries, 2,000 cities, 20,000 servers): decoding
// into the SDK's records should cost at most half again as much as parsing the JSON alone.
#include "provider/inventory_generator.h"
#include "sdk/inventory.h"
#include "sdk/sdk_backend.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Built on the first call and kept until the program ends. Each benchmark fetches it before its
// timed loop, so generating the inventory does not count in the figures, and both sides of a
// comparison work on the same bytes.
const std::string& largeInventoryText() {
    static const std::string text =
        qox::provider::generateInventory(qox::provider::InventoryShape::large()).dump();
    return text;
}

const std::string& largeInventoryFile() {
    static const std::string path = [] {
        // The process id keeps two runs at the same time from writing to one file.
        auto file = std::filesystem::temp_directory_path() /
                    ("qox-sdk-bench-" + std::to_string(::getpid()) + ".json");
        // The temporary stream closes at the end of this statement, so the text has been handed to
        // the file before the path is given out.
        std::ofstream(file) << largeInventoryText();
        return file.string();
    }();
    return path;
}

void BM_ParseJsonOnly(benchmark::State& state) {
    const auto& text = largeInventoryText();
    for (auto _ : state) {
        auto document = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(document);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMillisecond);

void BM_ParseAndDecodeInventory(benchmark::State& state) {
    const auto& text = largeInventoryText();
    for (auto _ : state) {
        auto inventory = qox::sdk::Inventory::fromJsonText(text);
        if (!inventory) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(inventory);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAndDecodeInventory)->Unit(benchmark::kMillisecond);

// The baseline for BM_LoadInventoryFromFile, so opening and reading the file belong inside the
// timed loop.
void BM_ReadFileAndParseJsonOnly(benchmark::State& state) {
    const auto& path = largeInventoryFile();
    for (auto _ : state) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        auto document = nlohmann::json::parse(text.str());
        benchmark::DoNotOptimize(document);
    }
}
BENCHMARK(BM_ReadFileAndParseJsonOnly)->Unit(benchmark::kMillisecond);

// The SDK's own file loading path, end to end.
void BM_LoadInventoryFromFile(benchmark::State& state) {
    qox::sdk::FileSdkBackend backend(largeInventoryFile(), {});
    for (auto _ : state) {
        // Starts as false in each iteration, so a callback that has not run when loadInventory
        // returns counts as a failure.
        bool ok = false;
        backend.loadInventory([&](qox::Result<qox::sdk::Inventory> inventory) {
            ok = inventory.ok();
            benchmark::DoNotOptimize(inventory);
        });
        if (!ok) {
            state.SkipWithError("load failed");
            break;
        }
    }
}
BENCHMARK(BM_LoadInventoryFromFile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // When a filter left out the file benchmarks, this is the first call: it writes the file,
    // which is then removed.
    std::remove(largeInventoryFile().c_str());
    return 0;
}
