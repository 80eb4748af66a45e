// Sources the library cannot read, decoded by the host: PNG files made here
// byte by byte, JPEG files checked against djpeg, the BMP layouts of
// bmpsuite against their plain twins, and damaged, cut and hostile files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "files.h"
#include "host_under_test.h"
#include "privileges.h"
#include "requirements.h"

namespace host_test {
namespace {

// Converts source to 24 bits and returns the pixels written (top row
// first, blue, green, red), and the result line in line.
Bytes ConvertTo24(const TestFolder& folder, const std::string& source, std::string& line) {
  const std::string out = source + "-24.bmp";
  const ProcessResult r = RunHost({"convert", "-y", source, out, "-d", "24"}, folder.Path());
  EXPECT_EQ(r.exitCode, 0) << source << ": " << r.err;
  line = r.out;
  return PixelsOf24(ReadFile(folder.File(out)));
}

struct TwinCase {
  std::string layout;  // a file of bmpsuite's g/ that the library refuses
  std::string twin;    // the same picture in a layout the library reads
  std::string description;
};

void PrintTo(const TwinCase& c, std::ostream* os) { *os << c.layout; }

class BmpLayoutTest : public testing::TestWithParam<TwinCase> {};

// bmpsuite's good files show one picture in many layouts: decoded by the
// host, each gives the pixels the library reads from its plain twin.
TEST_P(BmpLayoutTest, DecodesToThePixelsOfItsPlainTwin) {
  TestFolder folder;
  const TwinCase& c = GetParam();
  WriteFile(folder.File("layout.bmp"), ReadFile(PICTAVO_BMPSUITE_DIR "/g/" + c.layout));
  WriteFile(folder.File("twin.bmp"), ReadFile(PICTAVO_BMPSUITE_DIR "/g/" + c.twin));
  std::string layoutLine;
  std::string twinLine;
  const Bytes decoded = ConvertTo24(folder, "layout.bmp", layoutLine);
  const Bytes plain = ConvertTo24(folder, "twin.bmp", twinLine);
  ASSERT_EQ(plain.size(), 127u * 64u * 3u);
  EXPECT_TRUE(decoded == plain) << "the pixels differ";
  EXPECT_EQ(layoutLine, "layout.bmp-24.bmp: 127 x 64, 24 bits, 24630 bytes, decoded from " +
                            c.description + "\n");
  EXPECT_EQ(twinLine, "twin.bmp-24.bmp: 127 x 64, 24 bits, 24630 bytes\n");
}

INSTANTIATE_TEST_SUITE_P(
    Bmpsuite, BmpLayoutTest,
    testing::Values(TwinCase{"pal8rle.bmp", "pal8.bmp", "run-length coded BMP (BI_RLE8)"},
                    TwinCase{"pal4rle.bmp", "pal4.bmp", "run-length coded BMP (BI_RLE4)"},
                    TwinCase{"pal8topdown.bmp", "pal8.bmp", "top-down 8-bit BMP"},
                    TwinCase{"rgb32bf.bmp", "rgb24.bmp", "32-bit BMP with colour masks"},
                    TwinCase{"rgb32bfdef.bmp", "rgb24.bmp", "32-bit BMP with colour masks"}),
    [](const testing::TestParamInfo<TwinCase>& p) {
      return p.param.layout.substr(0, p.param.layout.find('.'));
    });

struct PngCase {
  std::string name;
  PngFields fields;
  std::vector<Bytes> rows;
  Bytes pixels;  // written at 24 bits: blue, green, red, top row first
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class PngTest : public testing::TestWithParam<PngCase> {};

// Every colour type: the 24-bit file holds the colours the PNG stores.
TEST_P(PngTest, WritesTheStoredColours) {
  TestFolder folder;
  const PngCase& c = GetParam();
  WriteFile(folder.File("in.png"), MakePng(c.fields, c.rows));
  std::string line;
  const Bytes pixels = ConvertTo24(folder, "in.png", line);
  EXPECT_EQ(pixels, c.pixels);
  EXPECT_NE(line.find(", decoded from PNG\n"), std::string::npos) << line;
}

// A 5 x 5 picture whose pixels all differ, for the interlaced pair.
std::vector<Bytes> Rows5x5() {
  std::vector<Bytes> rows;
  for (int y = 0; y < 5; ++y) {
    Bytes row;
    for (int x = 0; x < 5; ++x)
      row.insert(row.end(), {uint8_t(10 * x + y), uint8_t(50 + 7 * y), uint8_t(200 - 3 * x)});
    rows.push_back(row);
  }
  return rows;
}

Bytes Bgr5x5() {
  Bytes out;
  for (const Bytes& row : Rows5x5()) {
    for (size_t i = 0; i < row.size(); i += 3)
      out.insert(out.end(), {row[i + 2], row[i + 1], row[i]});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngTest,
    testing::Values(
        PngCase{"Rgb8OddWidth",
                {3, 2, 8, 2, false, {}, {}},
                {Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255}, Bytes{255, 255, 255, 0, 0, 0, 1, 2, 3}},
                Bytes{0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 0, 3, 2, 1}},
        PngCase{"Grey1Bit",
                {9, 1, 1, 0, false, {}, {}},
                {Bytes{0xA5, 0x80}},
                Bytes{255, 255, 255, 0,   0, 0, 255, 255, 255, 0,   0,   0,   0,  0,
                      0,   255, 255, 255, 0, 0, 0,   255, 255, 255, 255, 255, 255}},
        PngCase{"Palette4BitWithTransparency",
                {3, 1, 4, 3, false, Bytes{9, 8, 7, 60, 70, 80}, Bytes{0}},
                {Bytes{0x01, 0x10}},
                Bytes{7, 8, 9, 80, 70, 60, 80, 70, 60}},
        // 16-bit samples are rounded to 8 bits, not cut: 0x00FF is 1.
        PngCase{"Rgb16Rounded",
                {1, 1, 16, 2, false, {}, {}},
                {Bytes{0x00, 0xFF, 0x80, 0x80, 0xFF, 0x7F}},
                Bytes{0xFF, 0x80, 0x01}},
        PngCase{"GreyAlpha8",
                {2, 1, 8, 4, false, {}, {}},
                {Bytes{40, 255, 200, 0}},
                Bytes{40, 40, 40, 200, 200, 200}},
        PngCase{"Interlaced", {5, 5, 8, 2, true, {}, {}}, Rows5x5(), Bgr5x5()},
        PngCase{"NotInterlaced", {5, 5, 8, 2, false, {}, {}}, Rows5x5(), Bgr5x5()}),
    [](const testing::TestParamInfo<PngCase>& p) { return p.param.name; });

// Alpha survives at 32 bits, byte for byte, and below 32 bits the host
// says it is gone.
TEST(Png, AlphaIsKeptAtThirtyTwoBits) {
  TestFolder folder;
  WriteFile(folder.File("in.png"),
            MakePng({2, 1, 8, 6, false, {}, {}}, {Bytes{1, 2, 3, 0, 4, 5, 6, 128}}));
  const ProcessResult r = RunHost({"convert", "in.png", "out.bmp", "-d", "32"}, folder.Path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Bytes written = ReadFile(folder.File("out.bmp"));
  ASSERT_EQ(written.size(), 54u + 8u);
  EXPECT_EQ(Bytes(written.begin() + 54, written.end()), (Bytes{3, 2, 1, 0, 6, 5, 4, 128}));

  const ProcessResult eight = RunHost({"convert", "in.png", "out8.bmp", "-d", "8"}, folder.Path());
  EXPECT_EQ(eight.err,
            "pictavo: note: in.png: its transparency is kept only at 32 bits; at 8 the colours "
            "under it show\n");
}

// A PNG cut within its pixel data is refused; allowed, its missing rows
// are white. A damaged one is refused with libpng's reason.
TEST(Png, CutAndDamagedFiles) {
  TestFolder folder;
  std::vector<Bytes> rows;
  // libpng reads the compressed data 8 KiB at a time: a picture of 48 KiB
  // that hardly compresses, cut in half, has its first rows decoded.
  for (int y = 0; y < 128; ++y) {
    Bytes row;
    for (int x = 0; x < 128 * 3; ++x)
      row.push_back(static_cast<uint8_t>((x * 131 + y * 71) ^ (x * y)));  // compresses badly
    rows.push_back(row);
  }
  Bytes png = MakePng({128, 128, 8, 2, false, {}, {}}, rows);
  Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
  WriteFile(folder.File("cut.png"), cut);

  const ProcessResult refused =
      RunHost({"convert", "cut.png", "out.bmp", "-d", "24"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "pictavo: error: cut.png: the PNG file ends within its pixel data; refused "
            "(--allow-truncated converts it: the rows it lacks come out white)\n");
  EXPECT_FALSE(Exists(folder.File("out.bmp")));

  const ProcessResult allowed =
      RunHost({"convert", "--allow-truncated", "cut.png", "out.bmp", "-d", "24"}, folder.Path());
  EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
  EXPECT_EQ(allowed.err,
            "pictavo: warning: cut.png: the PNG file ends within its pixel data; the rows it "
            "lacks come out white\n");
  const Bytes pixels = PixelsOf24(ReadFile(folder.File("out.bmp")));
  ASSERT_EQ(pixels.size(), 128u * 128u * 3u);
  EXPECT_EQ(Bytes(pixels.end() - 128 * 3, pixels.end()), Bytes(128 * 3, 0xFF)) << "last row";
  EXPECT_EQ(pixels[2], rows[0][0]) << "the first row is the file's";

  Bytes damaged = png;
  damaged[damaged.size() - 14] ^= 0x01;  // IDAT's CRC: IEND's 12 bytes follow it
  WriteFile(folder.File("damaged.png"), damaged);
  const ProcessResult bad = RunHost({"convert", "damaged.png", "d.bmp", "-d", "24"}, folder.Path());
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "pictavo: error: damaged.png: damaged PNG file: IDAT: CRC error\n");
}

// A header claiming a picture beyond the library's limit is refused before
// any pixel is decoded or any memory taken.
TEST(Png, HugeClaimIsRefused) {
  TestFolder folder;
  WriteFile(folder.File("huge.png"), MakePng({100000, 100000, 8, 2, false, {}, {}}, {}));
  const ProcessResult r = RunHost({"convert", "huge.png", "out.bmp", "-d", "8"}, folder.Path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "pictavo: error: huge.png: the picture is 100000 x 100000 pixels, more than the "
            "268435456 the library takes\n");
}

// cjpeg makes the JPEG files and djpeg, libjpeg-turbo's own decoder, says
// what their pixels are.
class JpegTest : public testing::TestWithParam<std::vector<std::string>> {
 protected:
  void SetUp() override {
    cjpeg_ = test_support::FindProgram("cjpeg");
    djpeg_ = test_support::FindProgram("djpeg");
    REQUIRE_OR_SKIP(!cjpeg_.empty() && !djpeg_.empty(),
                    "cjpeg and djpeg (Debian: libjpeg-turbo-progs)");
  }
  // in.jpg in folder, made by cjpeg with the case's options from a PPM.
  void MakeJpeg(const TestFolder& folder) const {
    WriteFile(folder.File("in.ppm"), Ppm());
    std::vector<std::string> make{cjpeg_};
    make.insert(make.end(), GetParam().begin(), GetParam().end());
    make.insert(make.end(), {"-outfile", folder.File("in.jpg"), folder.File("in.ppm")});
    ASSERT_EQ(host_test::Run(make).exitCode, 0);
  }
  static Bytes Ppm();

  std::string cjpeg_;
  std::string djpeg_;
};

// A 37 x 23 picture, odd sizes that leave partial blocks, as a PPM.
Bytes JpegTest::Ppm() {
  std::string text = "P6\n37 23\n255\n";
  Bytes ppm(text.begin(), text.end());
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x)
      ppm.insert(ppm.end(), {uint8_t(x * 7), uint8_t(y * 11), uint8_t((x + y) * 5)});
  }
  return ppm;
}

TEST_P(JpegTest, GivesThePixelsDjpegGives) {
  TestFolder folder;
  MakeJpeg(folder);
  if (HasFatalFailure())
    return;
  ASSERT_EQ(host_test::Run({djpeg_, "-rgb", "-bmp", "-outfile", folder.File("djpeg.bmp"),
                            folder.File("in.jpg")})
                .exitCode,
            0);
  std::string line;
  const Bytes pixels = ConvertTo24(folder, "in.jpg", line);
  const Bytes reference = PixelsOf24(ReadFile(folder.File("djpeg.bmp")));
  ASSERT_EQ(reference.size(), 37u * 23u * 3u);
  EXPECT_TRUE(pixels == reference) << "the pixels differ from djpeg's";
  EXPECT_EQ(line, "in.jpg-24.bmp: 37 x 23, 24 bits, " +
                      std::to_string(ExpectedFileSize(37, 23, 24)) + " bytes, decoded from JPEG\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, JpegTest,
                         testing::Values(std::vector<std::string>{"-quality", "90"},
                                         std::vector<std::string>{"-progressive"},
                                         std::vector<std::string>{"-grayscale"}),
                         [](const testing::TestParamInfo<std::vector<std::string>>& p) {
                           return p.param[0] == "-quality" ? std::string("Baseline")
                                                           : p.param[0].substr(1);
                         });

TEST_P(JpegTest, CutFileIsRefusedUnlessAllowed) {
  TestFolder folder;
  MakeJpeg(folder);
  if (HasFatalFailure())
    return;
  const Bytes whole = ReadFile(folder.File("in.jpg"));
  // 100 bytes short: within the entropy-coded data, after the first scan's
  // header.
  WriteFile(folder.File("cut.jpg"), Bytes(whole.begin(), whole.end() - 100));

  const ProcessResult refused =
      RunHost({"convert", "cut.jpg", "out.bmp", "-d", "8"}, folder.Path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "pictavo: error: cut.jpg: the JPEG file ends within its pixel data; refused "
            "(--allow-truncated converts it: what it lacks is filled in by the JPEG decoder "
            "or left white)\n");
  const ProcessResult allowed =
      RunHost({"convert", "cut.jpg", "out.bmp", "-d", "8", "--allow-truncated"}, folder.Path());
  EXPECT_EQ(allowed.exitCode, 0) << allowed.err;
  EXPECT_EQ(allowed.err,
            "pictavo: warning: cut.jpg: the JPEG file ends within its pixel data; what it lacks "
            "is filled in by the JPEG decoder or left white\n");
}

}  // namespace
}  // namespace host_test
