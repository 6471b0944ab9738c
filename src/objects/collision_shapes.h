// Rotated boxes and segments for separating-axis tests: an instance's
// collision box turned with its image, and the tests the instance collision
// code runs on it before (or instead of) a per-pixel test. Boxes that only
// touch are apart.
#pragma once

struct CollisionAxis {
    double x, y;
};

struct OrientedBox {
    double corners[4][2];  // in order around the rectangle

    // The unit normals of the edges corner 0 -> 1 and corner 1 -> 2.
    void GetAxes(CollisionAxis axes[2]) const;
    bool Overlaps(const OrientedBox& other) const;
    // Strictly inside along both of the box's axes.
    bool ContainsPoint(double x, double y) const;
    // The ellipse of centre (cx, cy) and radii rx, ry; scales this box.
    bool OverlapsEllipse(double cx, double cy, double rx, double ry);
    bool OverlapsSegment(double x1, double y1, double x2, double y2) const;
};
