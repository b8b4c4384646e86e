// Nothing in this file may have a destructor: the error handler leaves libjpeg by a longjmp
// to the setjmp of JpegDecode or JpegEncode, past every frame in between.
#include "graphics/jpeg_glue.h"

#include <csetjmp>
#include <cstdio>
#include <type_traits>

#include <jpeglib.h>
#include <jerror.h>

#include "graphics/jpeg_limits.h"

namespace glim {

static_assert(std::is_trivially_destructible_v<JpegDecodeRequest> &&
              std::is_trivially_destructible_v<JpegEncodeRequest>);

namespace {

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int code;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    err->code = err->pub.msg_code;
    longjmp(err->jump, 1);
}

// Warnings after which the decoder would fill the lost part of the picture with grey and
// carry on: the picture is damaged, so they end the decoding like errors. Other warnings
// (stray bytes between markers, an unknown JFIF revision) leave the picture whole.
bool LosesData(int code) {
    switch (code) {
        case JWRN_ARITH_BAD_CODE:
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
            return true;
        default:
            return false;
    }
}

void JpegEmitMessage(j_common_ptr cinfo, int level) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (level < 0) {
        err->pub.num_warnings++;
        if (LosesData(err->pub.msg_code)) {
            err->code = err->pub.msg_code;
            longjmp(err->jump, 1);
        }
    }
    // Trace messages and the other warnings are not printed anywhere.
}

void JpegOutputMessage(j_common_ptr) {}

jpeg_error_mgr* InitErrorManager(JpegErrorManager& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = JpegErrorExit;
    err.pub.emit_message = JpegEmitMessage;
    err.pub.output_message = JpegOutputMessage;
    err.code = 0;
    return &err.pub;
}

uint64_t FrameBlocks(j_decompress_ptr d) {
    uint64_t blocks = 0;
    for (int c = 0; c < d->num_components; ++c)
        blocks += uint64_t(d->comp_info[c].width_in_blocks) * d->comp_info[c].height_in_blocks;
    return blocks;
}

void JpegProgressMonitor(j_common_ptr cinfo) {
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        const int scans = d->input_scan_number;
        if (scans > MaxJpegScans || uint64_t(scans) * FrameBlocks(d) > MaxJpegScanBlocks())
            ERREXIT(cinfo, JERR_BAD_PROGRESSION);
    }
}

// The data in memory as libjpeg's source. A file whose end marker is missing is given one, so a
// picture that is whole decodes; a picture cut short then meets that marker inside its coded
// data, which libjpeg reports as lost data. Reading on past the supplied marker is the end of
// the file.
struct JpegSource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    bool ended;
};

const JOCTET EndOfImage[2] = {0xFF, JPEG_EOI};

void JpegInitSource(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (src->size == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
}

boolean JpegFillInput(j_decompress_ptr cinfo) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (src->ended) WARNMS(cinfo, JWRN_JPEG_EOF);
    src->ended = true;
    src->pub.next_input_byte = EndOfImage;
    src->pub.bytes_in_buffer = sizeof EndOfImage;
    return TRUE;
}

void JpegSkipInput(j_decompress_ptr cinfo, long count) {
    auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
    if (count <= 0) return;
    while (static_cast<size_t>(count) > src->pub.bytes_in_buffer) {
        count -= static_cast<long>(src->pub.bytes_in_buffer);
        JpegFillInput(cinfo);
    }
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= static_cast<size_t>(count);
}

void JpegTermSource(j_decompress_ptr) {}

void SetSource(j_decompress_ptr cinfo, JpegSource& src, const uint8_t* data, size_t size) {
    src.pub.init_source = JpegInitSource;
    src.pub.fill_input_buffer = JpegFillInput;
    src.pub.skip_input_data = JpegSkipInput;
    src.pub.resync_to_restart = jpeg_resync_to_restart;
    src.pub.term_source = JpegTermSource;
    src.pub.next_input_byte = data;
    src.pub.bytes_in_buffer = size;
    src.data = data;
    src.size = size;
    src.ended = false;
    cinfo->src = &src.pub;
}

}  // namespace

int JpegDecode(JpegDecodeRequest* req) {
    jpeg_decompress_struct cinfo;
    jpeg_progress_mgr progress;
    JpegSource source;
    JpegErrorManager err;
    cinfo.err = InitErrorManager(err);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return err.code;
    }
    jpeg_create_decompress(&cinfo);
    cinfo.mem->max_memory_to_use = JpegLibraryMemoryLimit();
    progress.progress_monitor = JpegProgressMonitor;
    cinfo.progress = &progress;
    SetSource(&cinfo, source, req->data, req->size);
    jpeg_read_header(&cinfo, TRUE);
    if (req->rows == nullptr) {
        req->width = static_cast<int>(cinfo.image_width);
        req->height = static_cast<int>(cinfo.image_height);
        req->grayscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
        jpeg_destroy_decompress(&cinfo);
        return 0;
    }
    if (static_cast<int>(cinfo.image_width) != req->width || static_cast<int>(cinfo.image_height) != req->height)
        ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);  // not the data whose header the rows were made for
    switch (req->output) {
        case JpegOutput::Bgr24: cinfo.out_color_space = JCS_EXT_BGR; break;
        case JpegOutput::Gray8: cinfo.out_color_space = JCS_GRAYSCALE; break;
        case JpegOutput::Quantized8:
            cinfo.out_color_space = JCS_RGB;
            cinfo.quantize_colors = TRUE;
            cinfo.desired_number_of_colors = 256;
            cinfo.two_pass_quantize = req->fast ? FALSE : TRUE;
            cinfo.dither_mode = req->fast ? JDITHER_ORDERED : JDITHER_FS;
            break;
    }
    if (req->fast) {
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    if (req->scaleDenom > 1) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = static_cast<unsigned>(req->scaleDenom);
    }
    jpeg_start_decompress(&cinfo);
    if (static_cast<int>(cinfo.output_width) != JpegScaledSide(req->width, req->scaleDenom) ||
        static_cast<int>(cinfo.output_height) != JpegScaledSide(req->height, req->scaleDenom))
        ERREXIT(&cinfo, JERR_IMAGE_TOO_BIG);  // not the rows the caller made
    if (req->output == JpegOutput::Quantized8) {
        req->colors = cinfo.actual_number_of_colors;
        for (int i = 0; i < req->colors && i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                req->colormap[i][c] = cinfo.out_color_components == 3 ? cinfo.colormap[c][i] : cinfo.colormap[0][i];
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPARRAY rows = const_cast<JSAMPARRAY>(req->rows + cinfo.output_scanline);
        jpeg_read_scanlines(&cinfo, rows, cinfo.output_height - cinfo.output_scanline);
    }
    // Every row is in; what may follow the last scan no longer matters.
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

int JpegEncode(JpegEncodeRequest* req) {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = InitErrorManager(err);
    req->out = nullptr;
    req->outSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return err.code;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &req->out, &req->outSize);
    cinfo.image_width = static_cast<JDIMENSION>(req->width);
    cinfo.image_height = static_cast<JDIMENSION>(req->height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, req->quality, TRUE);
    if (req->progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPARRAY rows = const_cast<JSAMPARRAY>(req->rows + cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, rows, cinfo.image_height - cinfo.next_scanline);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

}  // namespace glim
