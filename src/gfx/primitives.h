// The untextured 2D shapes and the user primitive. Every shape writes its
// vertices straight into the vertex batch with the white texture and the
// current drawing depth as z; none flushes by itself. Colours passed in are
// 0xBBGGRR; the alpha always comes from the draw alpha.
#pragma once
#include <cstdint>

void Graphics_DrawPoint(float x, float y);
void Graphics_DrawPointColour(uint32_t colour, float x, float y);
void Graphics_DrawLine(float x1, float y1, float x2, float y2);
void Graphics_DrawLineColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2);
void Graphics_DrawLineWidth(float x1, float y1, float x2, float y2, float width);
void Graphics_DrawLineWidthColour(uint32_t c1, uint32_t c2, float x1, float y1, float x2, float y2,
                                  float width);
void Graphics_DrawTriangle(bool outline, float x1, float y1, float x2, float y2, float x3, float y3);
void Graphics_DrawTriangleColour(uint32_t c1, uint32_t c2, uint32_t c3, bool outline, float x1, float y1,
                                 float x2, float y2, float x3, float y3);
void Graphics_DrawRectangle(bool outline, float x1, float y1, float x2, float y2);
void Graphics_DrawRectangleColour(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, bool outline, float x1,
                                  float y1, float x2, float y2);
void Graphics_DrawCircle(bool outline, float x, float y, float r);
void Graphics_DrawCircleColour(uint32_t centre, uint32_t edge, bool outline, float x, float y, float r);
void Graphics_DrawEllipse(bool outline, float x1, float y1, float x2, float y2);
void Graphics_DrawEllipseColour(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2,
                                float y2);
void Graphics_DrawRoundRect(bool outline, float x1, float y1, float x2, float y2, float rx, float ry);
void Graphics_DrawRoundRectColour(uint32_t centre, uint32_t edge, bool outline, float x1, float y1, float x2,
                                  float y2, float rx, float ry);
void Graphics_DrawArrow(float x1, float y1, float x2, float y2, float size);
void Graphics_DrawButton(bool up, float x1, float y1, float x2, float y2);
// direction: 0 left to right (also any value above 3), 1 right to left,
// 2 top to bottom, 3 bottom to top; amount 0-100.
void Graphics_DrawHealthbar(uint32_t back, uint32_t low, uint32_t middle, uint32_t high, int direction,
                            bool showBack, float x1, float y1, float x2, float y2, float amount,
                            bool showBorder);

// Circle table: precision 4-64 in steps of 4 (start 24).
void Graphics_SetCirclePrecision(int n);
int Graphics_GetCirclePrecision();

// User primitive. texture: a texture-table index, or -1 for none; any other
// value is a fatal "Illegal texture supplied.".
void Graphics_PrimitiveBegin(int kind, int texture);
void Graphics_PrimitiveVertex(float x, float y);
void Graphics_PrimitiveVertexColour(float x, float y, uint32_t colour, float alpha);
void Graphics_PrimitiveVertexTexture(float x, float y, float u, float v);
void Graphics_PrimitiveVertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Graphics_PrimitiveEnd();
