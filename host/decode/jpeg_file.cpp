#include "jpeg_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

namespace pictavo::host {

namespace {

// A progressive file may hold any number of scans, each a pass over the
// whole picture: a small hostile file could keep the decoder busy for
// minutes. djpeg's -maxscans guards the same way.
constexpr int kMostScans = 500;

// The error manager comes first, so that libjpeg's pointer to it is a
// pointer to the whole. libjpeg leaves an error by longjmp: the frame that
// calls setjmp holds plain values only.
struct Failure {
  jpeg_error_mgr manager;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool ranOut;  // the data ended before the picture did
  char firstWarning[JMSG_LENGTH_MAX];
  int warnings;
};

void OnError(j_common_ptr cinfo) {
  auto* failure = reinterpret_cast<Failure*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, failure->message);
  longjmp(failure->jump, 1);
}

// Warnings (level -1) are damage the decoder got past; the rest is trace.
void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0)
    return;
  auto* failure = reinterpret_cast<Failure*>(cinfo->err);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF)
    failure->ranOut = true;
  // Past the end of the data, every complaint follows from the cut.
  if (failure->ranOut)
    return;
  if (failure->warnings++ == 0)
    (*cinfo->err->format_message)(cinfo, failure->firstWarning);
}

void OnProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMostScans) {
    auto* failure = reinterpret_cast<Failure*>(cinfo->err);
    std::snprintf(failure->message, sizeof failure->message, "more than %d progressive scans",
                  kMostScans);
    longjmp(failure->jump, 1);
  }
}

// Returns 0 when done, 1 after a libjpeg error (failure->message), 2 when
// refused here (error set).
int Read(jpeg_decompress_struct* cinfo, Failure* failure, const uint8_t* data, size_t size,
         const DecodeLimits* limits, DecodedPicture* picture, std::string* error) {
  if (setjmp(failure->jump) != 0)
    return 1;
  jpeg_create_decompress(cinfo);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(cinfo, TRUE);
  if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
    return Refuse("a CMYK JPEG file, whose colours need a colour profile; save it as RGB first",
                  *error);
  }
  cinfo->out_color_space = JCS_EXT_BGRA;
  jpeg_calc_output_dimensions(cinfo);
  if (SizeRefused(cinfo->output_width, cinfo->output_height, *limits, *picture, *error))
    return 2;
  if (cinfo->density_unit == 1 || cinfo->density_unit == 2) {
    // Dots per inch or per centimetre, to pixels per metre.
    const double perMetre = cinfo->density_unit == 1 ? 10000.0 / 254.0 : 100.0;
    picture->xPelsPerMeter = static_cast<int32_t>(cinfo->X_density * perMetre + 0.5);
    picture->yPelsPerMeter = static_cast<int32_t>(cinfo->Y_density * perMetre + 0.5);
  }
  jpeg_start_decompress(cinfo);
  const size_t stride = 4 * static_cast<size_t>(cinfo->output_width);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = picture->pixels.data() + stride * cinfo->output_scanline;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return 0;
}

}  // namespace

std::string DecodeJpeg(const uint8_t* data, size_t size, const DecodeLimits& limits,
                       DecodedPicture& picture) {
  jpeg_decompress_struct cinfo{};
  Failure failure{};
  cinfo.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = OnError;
  failure.manager.emit_message = OnMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = OnProgress;
  cinfo.progress = &progress;
  std::string error;
  int outcome = 1;
  try {
    outcome = Read(&cinfo, &failure, data, size, &limits, &picture, &error);
  } catch (...) {  // no memory for the pixels: nothing of libjpeg's is on the stack
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  jpeg_destroy_decompress(&cinfo);
  picture.description = "JPEG";
  // The decoder fills in what the data lacks itself, as other viewers show
  // it; rows it never put out stay white.
  picture.truncationEffect = "what it lacks is filled in by the JPEG decoder or left white";
  if (outcome == 2)
    return error;
  if (outcome == 1 && !failure.ranOut)
    return std::string("damaged JPEG file: ") + failure.message;
  // An error once the data has run out comes of the cut.
  if (outcome == 1 && picture.pixels.empty())
    return "not a complete JPEG file";
  picture.truncated = failure.ranOut;
  if (failure.warnings > 0) {
    picture.warnings.push_back(
        std::string("damaged JPEG file: ") + failure.firstWarning +
        (failure.warnings > 1 ? " (and " + std::to_string(failure.warnings - 1) + " more)" : ""));
  }
  return {};
}

}  // namespace pictavo::host
