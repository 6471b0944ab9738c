// Writes small Ogg Vorbis test files: sine tones of a chosen rate, channel
// count, length, frequency and level, with a fixed stream serial so that the
// same arguments always give the same bytes. Test files for the runner's Ogg
// decoder come from here; this tool links the reference Vorbis encoder only,
// never the runner's libraries (the two define the same vorbis_* names).
//
//   make_ogg OUT [--rate N] [--channels N] [--frames N] [--freq HZ]
//                [--freq2 HZ] [--amp A] [--links N] [--truncate BYTES]
//                [--serial N] [--page-frames N]
//
// --freq2 gives the second channel its own tone; --links N writes N chained
// streams one after another (each with the whole tone); --truncate keeps only
// the first BYTES bytes of the result; --serial gives the first link's stream
// serial (the default 0x5a56), so that files written one after another with
// different serials chain into one stream of links of different formats.
// Channels past the second carry the first channel's tone. --page-frames N
// ends a page after every N frames or so (a link of one audio page only is
// one a decoder may pass over when it opens a chain).
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    const char* out = nullptr;
    long rate = 22050;
    int channels = 1;
    long frames = 22050;
    double freq = 440.0;
    double freq2 = -1.0;
    double amp = 0.5;
    int links = 1;
    long truncate = -1;
    int serial = 0x5a56;
    long pageFrames = 0;
};

void Append(std::vector<unsigned char>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

bool EncodeLink(const Options& o, int serial, std::vector<unsigned char>& out) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, o.channels, o.rate, 0.6f) != 0) {
        std::fprintf(stderr, "make_ogg: the encoder refuses %d channels at %ld Hz\n", o.channels, o.rate);
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);

    ogg_packet header, comment, code;
    vorbis_analysis_headerout(&vd, &vc, &header, &comment, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comment);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) Append(out, page);

    const long chunk = 1024;
    long written = 0;
    bool end = false;
    long nextFlush = o.pageFrames;
    while (!end) {
        const long n = std::min(chunk, o.frames - written);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
            for (long i = 0; i < n; ++i) {
                const double t = static_cast<double>(written + i) / static_cast<double>(o.rate);
                for (int c = 0; c < o.channels; ++c) {
                    const double f = (c == 1 && o.freq2 > 0) ? o.freq2 : o.freq;
                    buffer[c][i] = static_cast<float>(o.amp * std::sin(2.0 * M_PI * f * t));
                }
            }
            vorbis_analysis_wrote(&vd, static_cast<int>(n));
            written += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                const bool flush = o.pageFrames > 0 && packet.granulepos >= nextFlush;
                if (flush) nextFlush = packet.granulepos + o.pageFrames;
                while (flush ? ogg_stream_flush(&os, &page) != 0 : ogg_stream_pageout(&os, &page) != 0) {
                    Append(out, page);
                    if (ogg_page_eos(&page)) end = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a.rfind("--", 0) == 0 && !v) {
            std::fprintf(stderr, "make_ogg: %s needs a value\n", a.c_str());
            return 2;
        }
        if (a == "--rate") o.rate = std::atol(v), ++i;
        else if (a == "--channels") o.channels = std::atoi(v), ++i;
        else if (a == "--frames") o.frames = std::atol(v), ++i;
        else if (a == "--freq") o.freq = std::atof(v), ++i;
        else if (a == "--freq2") o.freq2 = std::atof(v), ++i;
        else if (a == "--amp") o.amp = std::atof(v), ++i;
        else if (a == "--links") o.links = std::atoi(v), ++i;
        else if (a == "--truncate") o.truncate = std::atol(v), ++i;
        else if (a == "--serial") o.serial = std::atoi(v), ++i;
        else if (a == "--page-frames") o.pageFrames = std::atol(v), ++i;
        else if (!o.out) o.out = argv[i];
        else {
            std::fprintf(stderr, "make_ogg: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (!o.out || o.rate < 1000 || o.channels < 1 || o.channels > 8 || o.frames < 0 || o.links < 1) {
        std::fprintf(stderr, "usage: make_ogg OUT [--rate N] [--channels 1..8] [--frames N] [--freq HZ] "
                             "[--freq2 HZ] [--amp A] [--links N] [--truncate BYTES] [--serial N] [--page-frames N]\n");
        return 2;
    }
    std::vector<unsigned char> bytes;
    for (int link = 0; link < o.links; ++link) {
        if (!EncodeLink(o, o.serial + link, bytes)) return 1;
    }
    if (o.truncate >= 0 && static_cast<size_t>(o.truncate) < bytes.size()) bytes.resize(static_cast<size_t>(o.truncate));
    FILE* f = std::fopen(o.out, "wb");
    if (!f) {
        std::fprintf(stderr, "make_ogg: cannot write %s\n", o.out);
        return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
