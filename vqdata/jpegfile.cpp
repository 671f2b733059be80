// jpegfile.cpp - JPEG images through libjpeg.
//
// libjpeg reports an error through error_exit, which must not return; ours
// keeps the message and longjmps back to the setjmp of the step that called
// the library. As in pngfile.cpp, each such step is a small function holding
// only plain data, called from C++ code that owns every buffer and the
// library's structures, so that the jump never skips a destructor; the
// system's fatal exit is taken after the step has returned. Warnings of
// corrupt data jump the same way: a picture decoded from a damaged file is
// not the user's picture.

#include "vqdata/jpegfile.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "base/interfc.h"

namespace {

// What the callbacks share with the steps. Plain data only.
struct JpegSession {
  jpeg_error_mgr Errors;  // first, so that the library's pointer to it is one to the session
  jpeg_progress_mgr Progress;
  jmp_buf Jump;
  char Problem[JMSG_LENGTH_MAX + 40];
  unsigned char* Encoded;  // the written file, allocated by the library
  unsigned long EncodedSize;
};

struct JpegDecompressor {
  jpeg_decompress_struct Info;
  ~JpegDecompressor() { jpeg_destroy_decompress(&Info); }
};

struct JpegCompressor {
  jpeg_compress_struct Info;
  JpegSession* Session;
  ~JpegCompressor() {
    jpeg_destroy_compress(&Info);
    free(Session->Encoded);
  }
};

}  // namespace

[[noreturn]] static void ImageFault(const char* name, const char* problem) {
  ErrorMessage("ERROR: %s: %s\n", name, problem);
  ExitProcessing(-1);
}

[[noreturn]] static void JpegError(j_common_ptr info) {
  auto* session = reinterpret_cast<JpegSession*>(info->err);
  (*info->err->format_message)(info, session->Problem);
  longjmp(session->Jump, 1);
}

// Trace messages (level 0 and up) are dropped; warnings (level -1) of
// corrupt data end the reading.
static void JpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;
  int code = info->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM || code == JWRN_BOGUS_ICC) return;
  JpegError(info);
}

static void JpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number > JPEG_MAX_SCANS) {
    auto* session = reinterpret_cast<JpegSession*>(info->err);
    snprintf(session->Problem, sizeof session->Problem, "more than %d scans (a damaged file?)", JPEG_MAX_SCANS);
    longjmp(session->Jump, 1);
  }
}

static void PrepareSession(JpegSession* session) {
  memset(session, 0, sizeof *session);
  jpeg_std_error(&session->Errors);
  session->Errors.error_exit = JpegError;
  session->Errors.emit_message = JpegMessage;
  session->Progress.progress_monitor = JpegProgress;
}

// ---------------------------------------------------------------------------
// The steps that call libjpeg: each returns false when libjpeg failed.

static bool StartReading(JpegDecompressor* d, JpegSession* session, const unsigned char* data, size_t size) {
  if (setjmp(session->Jump)) return false;
  jpeg_create_decompress(&d->Info);
  d->Info.progress = &session->Progress;
  jpeg_mem_src(&d->Info, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->Info, TRUE);
  return true;
}

static bool StartDecoding(JpegDecompressor* d, JpegSession* session) {
  if (setjmp(session->Jump)) return false;
  jpeg_start_decompress(&d->Info);
  return true;
}

static bool ReadRow(JpegDecompressor* d, JpegSession* session, JSAMPROW row) {
  if (setjmp(session->Jump)) return false;
  jpeg_read_scanlines(&d->Info, &row, 1);
  return true;
}

static bool FinishReading(JpegDecompressor* d, JpegSession* session) {
  if (setjmp(session->Jump)) return false;
  jpeg_finish_decompress(&d->Info);
  return true;
}

static bool StartWriting(JpegCompressor* c, JpegSession* session, const NetpbmImage* image, int quality) {
  if (setjmp(session->Jump)) return false;
  jpeg_create_compress(&c->Info);
  jpeg_mem_dest(&c->Info, &session->Encoded, &session->EncodedSize);
  c->Info.image_width = static_cast<JDIMENSION>(image->Width);
  c->Info.image_height = static_cast<JDIMENSION>(image->Height);
  c->Info.input_components = image->Channels;
  c->Info.in_color_space = image->Channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c->Info);
  jpeg_set_quality(&c->Info, quality, TRUE);
  jpeg_start_compress(&c->Info, TRUE);
  return true;
}

static bool WriteRow(JpegCompressor* c, JpegSession* session, JSAMPROW row) {
  if (setjmp(session->Jump)) return false;
  jpeg_write_scanlines(&c->Info, &row, 1);
  return true;
}

static bool FinishWriting(JpegCompressor* c, JpegSession* session) {
  if (setjmp(session->Jump)) return false;
  jpeg_finish_compress(&c->Info);
  return true;
}

// ---------------------------------------------------------------------------

void ReadJpegImage(const unsigned char* data, size_t size, const char* name, NetpbmImage* image) {
  JpegSession session;
  PrepareSession(&session);
  JpegDecompressor d;
  d.Info.err = &session.Errors;
  if (!StartReading(&d, &session, data, size)) ImageFault(name, session.Problem);

  int channels;
  switch (d.Info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      channels = 1;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      channels = 3;
      d.Info.out_color_space = JCS_RGB;
      break;
    default:
      ImageFault(name, "only grey and colour (YCbCr or RGB) JPEG files are read, not CMYK or others");
  }
  const int64_t width = d.Info.image_width, height = d.Info.image_height;  // at most 65500 each
  const int64_t samples = width * height * channels;
  if (samples > MAX_IMAGE_SAMPLES) {
    char problem[200];
    snprintf(problem, sizeof problem, "an image of %lld x %lld pixels is too large (at most %lld samples)",
             static_cast<long long>(width), static_cast<long long>(height),
             static_cast<long long>(MAX_IMAGE_SAMPLES));
    ImageFault(name, problem);
  }
  if (samples > JPEG_SAMPLES_PER_BYTE * static_cast<int64_t>(size) + 65536) {
    char problem[200];
    snprintf(problem, sizeof problem,
             "the header announces %lld x %lld pixels, more than the %zu bytes of the file can hold (truncated?)",
             static_cast<long long>(width), static_cast<long long>(height), size);
    ImageFault(name, problem);
  }
  if (!StartDecoding(&d, &session)) ImageFault(name, session.Problem);

  image->Width = static_cast<int32_t>(width);
  image->Height = static_cast<int32_t>(height);
  image->Channels = channels;
  image->MaxVal = 255;
  image->Samples.assign(static_cast<size_t>(samples), 0);
  const size_t rowSamples = static_cast<size_t>(width * channels);
  std::vector<JSAMPLE> row(rowSamples);
  for (int64_t y = 0; y < height; y++) {
    if (!ReadRow(&d, &session, row.data())) ImageFault(name, session.Problem);
    std::copy(row.begin(), row.end(), image->Samples.begin() + static_cast<ptrdiff_t>(y * rowSamples));
  }
  if (!FinishReading(&d, &session)) ImageFault(name, session.Problem);
}

void WriteJpegStream(FILE* f, const char* name, const NetpbmImage* image, int quality) {
  JpegSession session;
  PrepareSession(&session);
  JpegCompressor c;
  c.Session = &session;
  c.Info.err = &session.Errors;
  if (!StartWriting(&c, &session, image, quality)) ImageFault(name, session.Problem);
  const size_t rowSamples = size_t(image->Width) * image->Channels;
  std::vector<JSAMPLE> row(rowSamples);
  for (int32_t y = 0; y < image->Height; y++) {
    const uint16_t* in = image->Samples.data() + size_t(y) * rowSamples;
    for (size_t i = 0; i < rowSamples; i++)
      row[i] = static_cast<JSAMPLE>(image->MaxVal == 255 ? in[i] : RescaledSample(in[i], image->MaxVal, 255));
    if (!WriteRow(&c, &session, row.data())) ImageFault(name, session.Problem);
  }
  if (!FinishWriting(&c, &session)) ImageFault(name, session.Problem);
  // A short write sets the stream's error flag, which the caller's commit
  // reports.
  fwrite(session.Encoded, 1, session.EncodedSize, f);
}
