// In-process costs of one conversion, on the photo-like 4000 x 3000 picture
// and the 240 x 348 band: the whole conversion from file to file as the
// export runs it, the same with the file system taken out (source in
// memory, rows counted rather than written), reading the rows alone, and
// the nearest-colour look-up (the plain in-order scan against the look-up
// the converter uses). Each benchmark checks its result once, against the
// independent account of the format, before it times.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/test_picture.h"
#include "bmp/bmp_conversion.h"
#include "bmp/bmp_reader.h"
#include "fuzz/bmp_oracle.h"
#include "image/bitmap_image.h"
#include "image/nearest_scan.h"
#include "image/palette_lookup.h"
#include "tests/support/memory_streams.h"

namespace pictavo::bench {
namespace {

struct Picture {
    int width;
    int height;
    std::string path;
};

// The test pictures, written once per run into a private folder.
class Pictures {
public:
    static const Picture& Get(int width, int height) {
        Pictures& pictures = Instance();
        for (const Picture& p : pictures.list_) {
            if (p.width == width && p.height == height) {
                return p;
            }
        }
        const std::string path =
            pictures.folder_ + "/photo-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
        const std::vector<std::uint8_t> bytes = PhotoLikeBmp(width, height);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        pictures.list_.push_back(Picture{width, height, path});
        return pictures.list_.back();
    }
    static std::string Scratch(const std::string& name) { return Instance().folder_ + "/" + name; }

private:
    static Pictures& Instance() {
        static Pictures pictures;
        return pictures;
    }
    Pictures() {
        folder_ = (std::filesystem::temp_directory_path() / ("pictavo-bench-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder_);
    }
    ~Pictures() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string folder_;
    std::vector<Picture> list_;
};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file a conversion of picture at depth must write.
std::vector<std::uint8_t> Expected(const Picture& picture, std::int32_t depth) {
    const std::vector<std::uint8_t> source = ReadFile(picture.path);
    const robust::ExpectedLoad load(source);
    return robust::ExpectedFile(robust::ExpectedConversion(load, depth));
}

// One conversion in this process: read, change depth, save.
bool ConvertFile(const std::string& source, const std::string& destination, std::int32_t depth) {
    BitmapImage image;
    BmpReader reader;
    if (reader.Open(source.c_str(), image) != BmpReader::Opened::kAccepted) {
        return false;
    }
    image.SetColorDepth(depth);
    return SaveBmp(image, reader, destination.c_str());
}

// The whole conversion from file to file, as the export runs it.
void BM_Convert(benchmark::State& state) {
    const auto depth = static_cast<std::int32_t>(state.range(0));
    const Picture& picture = Pictures::Get(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const std::string out = Pictures::Scratch("convert-" + std::to_string(depth) + ".bmp");
    if (!ConvertFile(picture.path, out, depth) || ReadFile(out) != Expected(picture, depth)) {
        state.SkipWithError("the file written differs from the plain conversion");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertFile(picture.path, out, depth));
    }
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}
BENCHMARK(BM_Convert)
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {4000}, {3000}})
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {240}, {348}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The conversion's own work, without the file system: the source from
// memory, the file's bytes counted as they come rather than kept.
void BM_ConvertInMemory(benchmark::State& state) {
    const auto depth = static_cast<std::int32_t>(state.range(0));
    const Picture& picture = Pictures::Get(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const std::vector<std::uint8_t> source = ReadFile(picture.path);
    const auto convert = [&](pictavo::ByteSink& sink) {
        test_support::MemorySource in(source);
        BitmapImage image;
        BmpReader reader;
        reader.Open(in, image);
        image.SetColorDepth(depth);
        return SaveBmp(image, reader, sink);
    };
    test_support::MemorySink whole;
    if (!convert(whole) || whole.Bytes() != Expected(picture, depth)) {
        state.SkipWithError("the file made differs from the plain conversion");
        return;
    }
    for (auto _ : state) {
        test_support::FirstBytesSink counted(0);
        benchmark::DoNotOptimize(convert(counted));
    }
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}
BENCHMARK(BM_ConvertInMemory)
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {4000}, {3000}})
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {240}, {348}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Reading the headers and every stored row, in bands of 120 KiB as the
// conversion reads them (bmp/bmp_conversion.cpp).
void BM_ReadRows(benchmark::State& state) {
    constexpr std::int64_t kBandBytes = std::int64_t{120} << 10;
    const Picture& picture = Pictures::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::vector<std::uint8_t> band(static_cast<std::size_t>(kBandBytes));
    const auto readAll = [&] {
        BitmapImage image;
        BmpReader reader;
        if (reader.Open(picture.path.c_str(), image) != BmpReader::Opened::kAccepted) {
            return std::int64_t{-1};
        }
        const auto rows = static_cast<std::int32_t>(std::max<std::int64_t>(1, kBandBytes / reader.RowLength()));
        band.resize(static_cast<std::size_t>(reader.RowLength() * rows));
        std::int64_t total = 0;
        for (std::int32_t got; (got = reader.ReadRows(band.data(), rows)) > 0;) {
            total += got;
        }
        return total;
    };
    if (readAll() != picture.height) {
        state.SkipWithError("not every row was read");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(readAll());
    }
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}
BENCHMARK(BM_ReadRows)->Args({4000, 3000})->Args({240, 348})->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<PixelQuad>& PhotoPixels() {
    static const std::vector<PixelQuad> pixels = PhotoLikePixelsInFileOrder(4000, 3000);
    return pixels;
}

void BM_NearestScan(benchmark::State& state) {
    BitmapImage image;
    image.SetColorDepth(static_cast<std::int32_t>(state.range(0)));
    const std::vector<PixelQuad>& pixels = PhotoPixels();
    // A sample: the plain scan is what the look-up replaces, and slow.
    const std::size_t count = pixels.size() / 16;
    for (auto _ : state) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            sum += NearestByScan(image.Palette(), image.ColorCount(), pixels[i * 16]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_NearestScan)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The look-ups the converter makes for the photo, a row at a time, with a
// fresh look-up each time as in a call. Checked first against the
// independent scan for every pixel.
void BM_NearestLookup(benchmark::State& state) {
    BitmapImage image;
    image.SetColorDepth(static_cast<std::int32_t>(state.range(0)));
    const std::vector<PixelQuad> palette(image.Palette(), image.Palette() + image.ColorCount());
    const std::vector<PixelQuad>& pixels = PhotoPixels();
    constexpr std::size_t kRow = 4000;
    std::vector<std::uint8_t> indices(pixels.size());
    const auto lookUpAll = [&] {
        PaletteLookup lookup(palette.data(), image.ColorCount());
        for (std::size_t start = 0; start < pixels.size(); start += kRow) {
            lookup.Run(pixels.data() + start, static_cast<std::int32_t>(kRow), indices.data() + start);
        }
    };
    lookUpAll();
    std::vector<std::int16_t> memo(std::size_t{1} << 24, -1);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const PixelQuad& p = pixels[i];
        const std::uint32_t key = std::uint32_t{p.red} << 16 | std::uint32_t{p.green} << 8 | p.blue;
        if (memo[key] < 0) {
            memo[key] = static_cast<std::int16_t>(robust::NearestIndex(palette, p));
        }
        if (indices[i] != memo[key]) {
            state.SkipWithError("the look-up and the scan disagree");
            return;
        }
    }
    for (auto _ : state) {
        lookUpAll();
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}
BENCHMARK(BM_NearestLookup)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pictavo::bench

BENCHMARK_MAIN();
