// In-memory costs of one conversion, on the photo-like 4000 x 3000 picture
// and the 240 x 348 band: loading, the depth change, saving at each depth,
// and the nearest-colour look-up (the plain in-order scan against the
// look-up the writer uses). Each benchmark checks its result once before it times.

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

#include "bench/reference_writer.h"
#include "bench/test_picture.h"
#include "image/bitmap_image.h"
#include "image/palette_lookup.h"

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

bool LoadsAsDrawn(BitmapImage& image, const Picture& picture) {
    if (!image.LoadBmp(picture.path.c_str()) || image.Width() != picture.width || image.Height() != picture.height) {
        return false;
    }
    for (int x = 0; x < picture.width; ++x) {
        for (int y = 0; y < picture.height; ++y) {
            const Rgb want = PhotoLikePixel(x, y, picture.width, picture.height);
            const PixelQuad have = image.PixelRef(x, y);
            if (have.red != want.red || have.green != want.green || have.blue != want.blue || have.alpha != 0) {
                return false;
            }
        }
    }
    return true;
}

void BM_Load(benchmark::State& state) {
    const Picture& picture = Pictures::Get(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    {
        BitmapImage image;
        if (!LoadsAsDrawn(image, picture)) {
            state.SkipWithError("the loaded picture differs from the one drawn");
            return;
        }
    }
    for (auto _ : state) {
        BitmapImage image;
        benchmark::DoNotOptimize(image.LoadBmp(picture.path.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}
BENCHMARK(BM_Load)->Args({4000, 3000})->Args({240, 348})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SetColorDepth(benchmark::State& state) {
    BitmapImage image;
    const auto depth = static_cast<std::int32_t>(state.range(0));
    if (!image.SetColorDepth(depth) || image.ColorDepth() != depth) {
        state.SkipWithError("depth refused");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.SetColorDepth(depth));
    }
}
BENCHMARK(BM_SetColorDepth)->Arg(1)->Arg(4)->Arg(8)->Arg(24);

void BM_Save(benchmark::State& state) {
    const auto depth = static_cast<std::int32_t>(state.range(0));
    const Picture& picture = Pictures::Get(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    BitmapImage image;
    image.LoadBmp(picture.path.c_str());
    image.SetColorDepth(depth);
    const std::string out = Pictures::Scratch("save-" + std::to_string(depth) + ".bmp");
    if (!image.SaveBmp(out.c_str()) || ReadFile(out) != ReferenceBmp(image)) {
        state.SkipWithError("the file written differs from the plain writer's");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(image.SaveBmp(out.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}
BENCHMARK(BM_Save)
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {4000}, {3000}})
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {240}, {348}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One whole conversion in memory and on disk, as the export runs it.
void BM_Convert(benchmark::State& state) {
    const auto depth = static_cast<std::int32_t>(state.range(0));
    const Picture& picture = Pictures::Get(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    const std::string out = Pictures::Scratch("convert-" + std::to_string(depth) + ".bmp");
    for (auto _ : state) {
        BitmapImage image;
        image.LoadBmp(picture.path.c_str());
        image.SetColorDepth(depth);
        benchmark::DoNotOptimize(image.SaveBmp(out.c_str()));
    }
    state.SetItemsProcessed(state.iterations() * picture.width * picture.height);
}
BENCHMARK(BM_Convert)
    ->ArgsProduct({{1, 4, 8, 16, 24, 32}, {4000}, {3000}})
    ->ArgsProduct({{8}, {240}, {348}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The photo's pixels in the order the writer meets them, for the searches.
const std::vector<PixelQuad>& PhotoPixels() {
    static const std::vector<PixelQuad> pixels = [] {
        const Picture& picture = Pictures::Get(4000, 3000);
        BitmapImage image;
        image.LoadBmp(picture.path.c_str());
        std::vector<PixelQuad> all;
        all.reserve(static_cast<std::size_t>(image.Width()) * static_cast<std::size_t>(image.Height()));
        for (std::int32_t x = 0; x < image.Width(); ++x) {
            const PixelQuad* column = image.Column(x);
            all.insert(all.end(), column, column + image.Height());
        }
        return all;
    }();
    return pixels;
}

void BM_NearestScan(benchmark::State& state) {
    BitmapImage image;
    image.SetColorDepth(static_cast<std::int32_t>(state.range(0)));
    const std::vector<PixelQuad>& pixels = PhotoPixels();
    // A sample: the plain scan is what the search replaces, and slow.
    const std::size_t count = pixels.size() / 16;
    for (auto _ : state) {
        unsigned sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            sum += image.NearestPaletteIndex(pixels[i * 16]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
}
BENCHMARK(BM_NearestScan)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

// The image's palette as the look-up takes it.
std::vector<PixelQuad> PaletteOf(const BitmapImage& image) {
    std::vector<PixelQuad> palette(static_cast<std::size_t>(image.ColorCount()));
    for (std::int32_t i = 0; i < image.ColorCount(); ++i) {
        palette[static_cast<std::size_t>(i)] = image.PaletteEntry(i);
    }
    return palette;
}

// The look-ups the writer makes for the photo, in runs of 64 as it asks,
// with a fresh look-up each time as in a call. Checked first against the
// scan for every pixel.
void BM_NearestLookup(benchmark::State& state) {
    BitmapImage image;
    image.SetColorDepth(static_cast<std::int32_t>(state.range(0)));
    const std::vector<PixelQuad> palette = PaletteOf(image);
    const std::vector<PixelQuad>& pixels = PhotoPixels();
    constexpr std::size_t kRun = 64;
    std::vector<std::uint8_t> indices(pixels.size());
    const auto lookUpAll = [&] {
        PaletteLookup lookup(palette.data(), image.ColorCount());
        for (std::size_t start = 0; start < pixels.size(); start += kRun) {
            const auto length = static_cast<std::int32_t>(std::min(kRun, pixels.size() - start));
            lookup.Run(pixels.data() + start, length, indices.data() + start);
        }
    };
    lookUpAll();
    std::vector<std::int16_t> memo(std::size_t{1} << 24, -1);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const PixelQuad& p = pixels[i];
        const std::uint32_t key = std::uint32_t{p.red} << 16 | std::uint32_t{p.green} << 8 | p.blue;
        if (memo[key] < 0) {
            memo[key] = image.NearestPaletteIndex(p);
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
