// Decoders of encoded images (PNG, JPEG, GIF) into plain RGBA blocks: four
// bytes a pixel in R, G, B, A order, rows top to bottom, no padding; and the
// PNG and BMP writers.
//
// Every decoder treats its input as outside bytes: a truncated or damaged
// image, or one whose declared size is beyond the decoder limits below, gives
// no pixels (null, width and height -1 where the decoder says so), never a
// crash or a read past the data.
#pragma once
#include <cstdint>

struct GLTexture;

// Largest width or height a decoder accepts, and the largest pixel count.
constexpr int kImageMaxSide = 16384;
constexpr int64_t kImageMaxPixels = int64_t(8192) * 8192;

// The global texture scale, kept with the texture code: 1 unless the drawing
// setting "texture_global_scale" changed it. Scalable PNG images are halved
// by it while decoding.
extern int g_TextureGlobalScale;

// Decodes PNG data into the one shared decoder context and returns its
// pixels, which belong to the context: the caller copies or uploads them and
// then calls PNG_FreeDecoder, before the next decode. While a context exists,
// every call returns its image again, whatever data is passed. With scaling
// allowed and a global texture scale above 1 the image is halved in place
// (once for 2 and 3, twice for 4 to 7, ...). On failure: null, *width and
// *height -1, no context.
uint8_t* PNG_DecodeFromMemory(const uint8_t* data, int64_t length, int* width, int* height, bool scalingAllowed);
// Releases the shared context; nothing when there is none.
void PNG_FreeDecoder();
// True while a decoded image is held by the shared context.
bool PNG_HasDecoder();

// Reads only the header of PNG data: width and height. False, with
// "getTextureInfo :: a PNG error occured" logged, when the data is not a PNG
// or its header is damaged; the outputs are then left as they are.
bool PNG_ReadHeader(const uint8_t* data, int64_t length, int* width, int* height);
// Sets a texture's width and height from the PNG header of its image data,
// and its format to 6 (32-bit RGBA). On failure the size is left unset.
void getTextureInfo(GLTexture* texture);

// Decodes JPEG data into a new memory-manager block (the caller frees it
// with MemoryManager::Free); null when the data is truncated or damaged.
uint8_t* JPEG_DecodeToRGBA(const uint8_t* data, int64_t length, int* width, int* height);

// Decodes the first image of GIF data into a new memory-manager block of the
// logical screen's size; the transparent index of the first image's graphic
// control extension becomes alpha 0. Null when the data cannot be read.
uint8_t* GIF_DecodeToRGBA(const uint8_t* data, int64_t length, int* width, int* height);

// --- Image writers
// Writes width x height RGBA words (row 0 at the top) as a PNG into the save
// area. False, with nothing written, when the name is refused or any step
// fails; a file of that name is kept as it was.
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
class CBitmap32;
bool CBitmap32_WritePNG(const CBitmap32* bitmap, const char* name);
uint8_t* Bitmap_MakeBMP24(const uint8_t* pixels, int32_t width, int32_t height, int32_t* outLength, int32_t stride);
