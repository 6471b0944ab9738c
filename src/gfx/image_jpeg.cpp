// JPEG decoding through libjpeg, from one block of memory.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include <csetjmp>

#include "foundation/console.h"
#include "foundation/memory_manager.h"
#include "gfx/image_decoders.h"

namespace {

// Damaged data must not end the process: a library error is logged and
// unwinds to the decode call, which gives no pixels.
struct JpegErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    int lastScan = 0;            // the scan whose blocks were last counted
    int64_t scannedBlocks = 0;   // blocks the scans so far walk in all
};

void LogMessage(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    DebugConsole->Output("libjpeg: %s\n", text);
}

void ErrorExit(j_common_ptr info) {
    LogMessage(info);
    longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Every scan of a progressive image walks all the blocks of its components,
// so a file of thousands of tiny scans costs minutes. Real encoders write a
// few dozen scans at most, and the ten of a progressive 8192 x 8192 colour
// image walk about 8 million blocks; past either bound (the blocks walked
// being under a second of decoding) the image is refused.
constexpr int kMaxScans = 100;
constexpr int64_t kMaxScannedBlocks = 12 * 1024 * 1024;

void WatchScans(j_common_ptr common) {
    if (!common->is_decompressor) return;
    j_decompress_ptr info = reinterpret_cast<j_decompress_ptr>(common);
    auto* errors = reinterpret_cast<JpegErrorManager*>(common->err);
    if (info->input_scan_number != errors->lastScan) {
        errors->lastScan = info->input_scan_number;
        for (int i = 0; i < info->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
            const jpeg_component_info* component = info->cur_comp_info[i];
            if (component)
                errors->scannedBlocks += int64_t(component->width_in_blocks) * component->height_in_blocks;
        }
    }
    if (info->input_scan_number > kMaxScans || errors->scannedBlocks > kMaxScannedBlocks) {
        DebugConsole->Output("libjpeg: %d scans walking %lld blocks, image refused\n", info->input_scan_number,
                             static_cast<long long>(errors->scannedBlocks));
        longjmp(errors->jump, 1);
    }
}

// The whole image is in memory: there is nothing to refill, so running out
// of data suspends the decoder, and a suspended decode gives no pixels.
void InitSource(j_decompress_ptr) {}
boolean FillInputBuffer(j_decompress_ptr) { return FALSE; }
void TermSource(j_decompress_ptr) {}

void SkipInputData(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    const size_t skip = static_cast<size_t>(count);
    if (skip > source->bytes_in_buffer) {
        source->next_input_byte += source->bytes_in_buffer;
        source->bytes_in_buffer = 0;
    } else {
        source->next_input_byte += skip;
        source->bytes_in_buffer -= skip;
    }
}

}  // namespace

uint8_t* JPEG_DecodeToRGBA(const uint8_t* data, int64_t length, int* width, int* height) {
    if (data == nullptr || length <= 0) return nullptr;

    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = ErrorExit;
    errors.base.output_message = LogMessage;
    uint8_t* volatile row = nullptr;
    uint8_t* volatile result = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        MemoryManager::Free(row);
        MemoryManager::Free(result);
        return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_progress_mgr progress;
    progress.progress_monitor = WatchScans;
    info.progress = &progress;

    jpeg_source_mgr source;
    source.next_input_byte = data;
    source.bytes_in_buffer = static_cast<size_t>(length);
    source.init_source = InitSource;
    source.fill_input_buffer = FillInputBuffer;
    source.skip_input_data = SkipInputData;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = TermSource;
    info.src = &source;

    int status = jpeg_read_header(&info, TRUE);
    while (status == JPEG_HEADER_TABLES_ONLY) status = jpeg_read_header(&info, TRUE);
    bool ok = status == JPEG_HEADER_OK && info.image_width <= kImageMaxSide && info.image_height <= kImageMaxSide &&
              static_cast<int64_t>(info.image_width) * info.image_height <= kImageMaxPixels;
    if (ok) ok = jpeg_start_decompress(&info) != FALSE;
    const int components = info.output_components;
    const int w = static_cast<int>(info.output_width);
    const int h = static_cast<int>(info.output_height);
    if (ok) ok = components == 1 || components == 3 || components == 4;
    if (ok) {
        row = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(w) * components, false));
        result = static_cast<uint8_t*>(ZV_ALLOC(static_cast<uint64_t>(w) * h * 4, false));
        ok = row != nullptr && result != nullptr;
    }
    while (ok && info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row};
        // No row comes back only when the data ran out.
        if (jpeg_read_scanlines(&info, rows, 1) != 1) {
            ok = false;
            break;
        }
        uint8_t* out = result + static_cast<int64_t>(info.output_scanline - 1) * w * 4;
        const uint8_t* in = row;
        for (int x = 0; x < w; ++x, out += 4) {
            if (components == 1) {
                out[0] = out[1] = out[2] = in[x];
                out[3] = 255;
            } else if (components == 3) {
                out[0] = in[x * 3];
                out[1] = in[x * 3 + 1];
                out[2] = in[x * 3 + 2];
                out[3] = 255;
            } else {
                out[0] = in[x * 4];
                out[1] = in[x * 4 + 1];
                out[2] = in[x * 4 + 2];
                out[3] = in[x * 4 + 3];
            }
        }
    }
    // The image is complete; what follows it (up to the end marker) does not
    // matter, so the decompressor is abandoned rather than finished.
    jpeg_destroy_decompress(&info);
    MemoryManager::Free(row);
    if (!ok) {
        MemoryManager::Free(result);
        return nullptr;
    }
    *width = w;
    *height = h;
    return result;
}
