// The GIF frames' colour quantiser: a 256-entry self-organising network
// trained on a sample of the frame's pixels, with three reserved entries
// (black, white and the first sampled pixel as background), then a colour
// map sorted by green with an index for the nearest-colour search.
#pragma once
#include <cstdint>

class ColourQuantiser {
public:
    // Trains on count pixel words (red in byte 0, green 1, blue 2) and builds
    // the sorted colour map.
    void Learn(const uint32_t* pixels, int64_t count);
    // The map position (palette index) of the colour nearest to (b, g, r).
    int FindIndex(int blue, int green, int red) const;
    // The colour at a map position.
    void GetColour(int position, uint8_t* red, uint8_t* green, uint8_t* blue) const;

private:
    int Contest(double b, double g, double r);
    void MoveNeighbours(double alpha, int radius, int winner, double b, double g, double r);
    void BuildIndex();

    double m_network[256][3];  // blue, green, red
    double m_frequency[256];
    double m_bias[256];
    int m_map[256][4];  // blue, green, red, entry number
    int m_greenIndex[256];
};

// The fixed palette's index of a colour (red in bits 0-7, green 8-15, blue
// 16-23; alpha ignored).
int Gif_FixedIndex(uint32_t colour);
