// Cost of one durable UserDefaults write against the floor set by the file system: writing the
// same bytes to a temp file, fsync, rename (and the folder fsync that makes the rename durable).

#include "platform/user_defaults.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using qox::platform::UserDefaults;
using json = nlohmann::json;

// Creates a folder of its own for each call; mkdtemp writes the final name into the string. The
// caller removes the folder.
std::string makeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qoxvpn-bench-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::abort();
    }
    return pattern;
}

// 200 keys of the kinds the application keeps: flags, counters, names, tokens as data, dates
// and small records.
void fillTypicalStore(UserDefaults& defaults) {
    const auto now = std::chrono::system_clock::now();
    for (int i = 0; i < 200; ++i) {
        const std::string key = "UserPreferences.key" + std::to_string(i);
        // The remainder picks the kind of value. 200 is 28 * 7 + 4, so remainders 0 to 3 get 29
        // keys each and 4 to 6 get 28.
        switch (i % 7) {
            case 0:
                (void)defaults.set(key, i % 2 == 0);
                break;
            case 1:
                (void)defaults.set(key, std::int64_t{1'700'000'000} + i);
                break;
            case 2:
                (void)defaults.set(key, 0.5 * i);
                break;
            case 3:
                (void)defaults.set(key, "a typical preference value number " + std::to_string(i));
                break;
            // 48 bytes that all hold i; i stays below 200, so the cast loses nothing.
            case 4:
                (void)defaults.set(key, UserDefaults::Bytes(48, static_cast<std::uint8_t>(i)));
                break;
            case 5:
                (void)defaults.set(key, now);
                break;
            default:
                (void)defaults.set(key, json{{"server", "de-fra-" + std::to_string(i)},
                                             {"protocol", 2},
                                             {"recents", json::array({"pl", "de", "us"})}});
        }
    }
}

// Times one set() on a store already holding the 200 keys; filling it happens before the loop and
// is not counted.
void BM_UserDefaultsSet(benchmark::State& state) {
    const std::string folder = makeFolder();
    UserDefaults defaults(folder + "/defaults.json");
    fillTypicalStore(defaults);
    std::int64_t counter = 0;
    for (auto _ : state) {
        // key1 already exists as an integer (1 % 7 is 1), so the store stays at 200 keys. The
        // counter makes each value differ from the last, so no pass writes a value that is already
        // there.
        if (!defaults.set("UserPreferences.key1", ++counter)) {
            state.SkipWithError("write failed");
        }
    }
    // Counts the whole file for each pass, as bareWrite does, so the two throughputs compare; the
    // size is taken once, after the last write.
    state.SetBytesProcessed(
        state.iterations() *
        static_cast<std::int64_t>(std::filesystem::file_size(defaults.filePath())));
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_UserDefaultsSet)->Unit(benchmark::kMicrosecond);

// The floor itself: the same content is encoded once, then only system calls are timed.
void bareWrite(benchmark::State& state, bool syncFolder) {
    const std::string folder = makeFolder();
    std::string bytes;
    {
        // The store lives only in this block, so it is gone before the timed loop and just its
        // encoded bytes remain.
        UserDefaults defaults(folder + "/defaults.json");
        fillTypicalStore(defaults);
        bytes = UserDefaults::encodeForDisk(defaults.dictionaryRepresentation()).dump();
    }
    const std::string path = folder + "/bare.json";
    const std::string temp = path + ".tmp";
    for (auto _ : state) {
        // The temp file sits beside its target, since rename replaces a file in one step only
        // within one file system.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // The order matters: the data is synced before the rename, so the final name never refers
        // to bytes that are not yet on disk. A short write counts as a failure.
        if (fd < 0 ||
            ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
            state.SkipWithError("write failed");
            break;
        }
        // Opening and closing the folder falls inside the timed loop, so it is part of this
        // variant's cost.
        if (syncFolder) {
            int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::fsync(dir);
            ::close(dir);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    std::filesystem::remove_all(folder);
}

void BM_BareWriteFsyncRename(benchmark::State& state) {
    bareWrite(state, false);
}
BENCHMARK(BM_BareWriteFsyncRename)->Unit(benchmark::kMicrosecond);

// Its difference from the variant above is the price of making the rename itself durable.
void BM_BareWriteFsyncRenameFsyncFolder(benchmark::State& state) {
    bareWrite(state, true);
}
BENCHMARK(BM_BareWriteFsyncRenameFsyncFolder)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
