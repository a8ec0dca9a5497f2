// Geometry primitives the model builders compose their meshes from. Each appends to the
// model build lists; an append that does not fit sets the lists' overflow flag, and
// finishmodel then abandons the mesh. A rotation is three row vectors: a local point p
// becomes rotatevector(p + centre, rotation).
#pragma once

namespace qv {

// Box corner k: x -h when k % 4 is 0 or 3, y -h for 0..3, z -h when k % 4 is 0 or 1.
extern const int boxfaces[6][4];  // outward quads: -y, +z, -x, -z, +x, +y
void boxcorner(float *out, int k, float hx, float hy, float hz);

// 8 vertices (corners + centre), 12 triangles in face order, tag flat.
void addbox(const float *centre, float hx, float hy, float hz);
// 8 rotated vertices, every face but the skipped one as two triangles each followed by
// its reverse: 20 triangles, visible from both sides.
void addorientedbox(const float *centre, const float *rotation, float hx, float hy, float hz, int skipface);
// 34 vertices with normals, 64 triangles: smooth sides from z = 0 to -length, flat caps.
void addcylinder(const float *centre, const float *rotation, float radius, float length);
// A bevelled frame around eight box-like corners (vertex indices in box-corner order):
// 24 vertices, 82 triangles, the inset centres of faces 1 to 5 left open.
void addbevelbox(const int *corners);
// A round boss on a +z-facing quad: 9 vertices, 20 triangles; the quad is removed.
void addroundboss(int quad);
// 8 vertices (corners at +-size/2 + centre) and 6 quads in face order.
void addquadbox(const float *centre, float sx, float sy, float sz);
// Replaces the quad by its copy moved by offset, with four side quads.
void extrudequad(int quad, const float *offset);
// As extrudequad, the copy scaled about the quad's mean point first.
void extrudequadscaled(int quad, const float *offset, float sx, float sy, float sz);
// Replaces the quad by a smaller one in its plane, with four side quads.
void insetquad(int quad);
// 10 vertices, 5 quads and 6 triangles: a box with a keel below.
void addpointedbox(const float *centre, float hx, float hy, float hz);
// The cubic Hermite curve between p0 and p1 with end tangents m0 and m1.
void hermite(float *out, float t, const float *p0, const float *m0, const float *p1, const float *m1);

}  // namespace qv
