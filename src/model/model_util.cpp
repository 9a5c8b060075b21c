// Model utilities: boxes, paths, ray / triangle test, polygon clipping,
// barycentric mapping, inversion, the fatal error.
#include "model/model_util.h"

#include <cmath>

#include "core/crt_calls.h"
#include "core/guard.h"
#include "math/scalar.h"
#include "model/model_file.h"
#include "render/render.h"

// Shared helpers of the model code: box conversion and line drawing, path clean-up, a segment test
// against triangles, polygon clipping, and inverses. NormalizeModelPath gives the other path
// functions their common form, and a result that will not fit goes through RefusePath, which logs
// it and leaves an empty string. Both ray tests take the plane crossing from CrossTriangle and
// then judge its edge values. Both clip functions feed ClipPoly, which runs one ClipPass per edge
// of the clip polygon and hands the remaining polygon from buffer to buffer.
const cBoneMask fullBoneMask(~uint64_t(0));

namespace {

constexpr size_t kPathMax = MODEL_PATH_SIZE - 1;   // characters a path buffer holds

// A result that would not fit its buffer: one line and an empty result.
void RefusePath(char* out, const char* what, const char* text)
{
    // The log line comes before the buffer is emptied because text is often out itself; emptied
    // first, the message would show nothing.
    cDebugSystem::SendToLog(CH_MESHMAN, "%s: model path longer than %d characters refused: %.64s...\n", what,
                            int(kPathMax), text ? text : "");
    out[0] = 0;
}

// Copies text into a path buffer; 0 (and an empty buffer, logged) when it is too long.
int CopyPath(char* out, const char* text, const char* what)
{
    const size_t length = text ? CrtStrnlen(text, kPathMax + 1) : 0;
    if (length > kPathMax)
    {
        RefusePath(out, what, text);
        return 0;
    }
    if (out != text)
        CrtMemmove(out, text ? text : "", length);
    out[length] = 0;
    return 1;
}

// Removes count characters at position at of a terminated text.
void RemoveChars(char* text, size_t at, size_t count)
{
    const size_t length = CrtStrlen(text);
    // The extra 1 carries the terminator along. Removing 2 characters at position 2 of "/a/./b"
    // moves the 3 bytes of "/b" and its terminator, leaving "/a/b".
    CrtMemmove(text + at, text + at + count, length - at - count + 1);
}

inline char LowerAscii(char c)
{
    // The C locale's lower-casing: only A-Z change.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline float Det3(const tVect3& a, const tVect3& b, const tVect3& c)
{
    return Dot(a, Cross(b, c));
}

// A vertex being clipped: the mesh vertex and the position it is clipped by.
struct tClipVertex
{
    tVXMesh v;
    tVect3 p;
};

// One clipping pass: the polygon of count vertices (vertex i is at(i))
// against the boundary through P with normal n, into out. The count
// written, or -1 when more than MODEL_CLIP_MAX vertices would be needed.
template <class At>
int ClipPass(At at, int count, const tVect3& P, const tVect3& n, tClipVertex* out)
{
    if (count <= 0)
        return 0;
    int written = 0;
    // Starting from the last vertex makes the closing edge the first one handled, so no
    // wrap-around is needed after the loop.
    tClipVertex u = at(count - 1);
    float du = Dot(u.p - P, n);
    for (int i = 0; i < count; ++i)
    {
        const tClipVertex v = at(i);
        const float dv = Dot(v.p - P, n);
        // Strictly opposite signs only: a vertex exactly on the boundary is kept by the dv test
        // below, and a crossing would double it.
        if (du * dv < 0.0f)
        {
            if (written >= MODEL_CLIP_MAX)
                return -1;
            // The divisor cannot be zero because the signs differ. With du = 2 and dv = -1, t is
            // 2/3, so the new vertex lies two thirds of the way from u to v.
            const float t = du / (du - dv);
            tClipVertex& x = out[written++];
            x.p = u.p + t * (v.p - u.p);
            x.v.pos = u.v.pos + t * (v.v.pos - u.v.pos);
            x.v.normal = u.v.normal;
            x.v.u = u.v.u + t * (v.v.u - u.v.u);
            x.v.v = u.v.v + t * (v.v.v - u.v.v);
        }
        if (dv >= 0.0f)
        {
            if (written >= MODEL_CLIP_MAX)
                return -1;
            out[written++] = v;
        }
        u = v;
        du = dv;
    }
    return written;
}

// Cuts the polygon by one plane per clip edge, standing on that edge along the clip polygon's
// normal. result is written only after the last pass, so a failed clip leaves it untouched.
int ClipPoly(unsigned short clipCount, const tVect3* clip, unsigned short vertexCount, const tVXMesh* vertices,
             const tVect3* positions, unsigned short& resultCount, tVXMesh* result)
{
    resultCount = 0;
    if (clipCount == 0)
        return 1;
    // Reads the first three corners, so a clip count other than 0 needs at least three, and they
    // must not lie on one line.
    tVect3 normal = (clip[0] - clip[1]) ^ (clip[1] - clip[2]);
    VectNor(normal);

    // The first pass reads the caller's polygon (of any length); after it
    // every polygon lives in one of two buffers of MODEL_CLIP_MAX vertices.
    tClipVertex buffers[2][MODEL_CLIP_MAX];
    int count = vertexCount;
    int current = -1;
    for (int i = 0; i < clipCount; ++i)
    {
        const tVect3& P = clip[i == 0 ? clipCount - 1 : i - 1];
        const tVect3& Q = clip[i];
        // Points into the clip polygon. For the edge from (0, 0, 0) to (1, 0, 0) and normal (0, 0,
        // 1) it is (0, 1, 0). Its length does not matter, as ClipPass uses only signs and a ratio.
        const tVect3 boundary = (P - Q) ^ normal;
        // A pass reads its input while writing, so target must differ from current: it runs 0, 1,
        // 0, 1 and so on.
        const int target = current == 0 ? 1 : 0;
        if (current < 0)
            count = ClipPass(
                [&](int k) {
                    return tClipVertex{vertices[k], positions ? positions[k] : vertices[k].pos};
                },
                count, P, boundary, buffers[target]);
        else
            count = ClipPass([&](int k) { return buffers[current][k]; }, count, P, boundary, buffers[target]);
        // Also catches the -1 of a full buffer. No later pass could bring back a polygon that has
        // shrunk to fewer than 3 vertices.
        if (count < 3)
            return 0;
        current = target;
    }
    for (int k = 0; k < count; ++k)
        result[k] = buffers[current][k].v;
    resultCount = static_cast<unsigned short>(count);
    return 1;
}

}   // namespace

// ---- boxes -------------------------------------------------------------------------------------

void NormalizeAABB(tAABB& box)
{
    GUARD_BEGIN("NormalizeAABB");
    for (int i = 0; i < 3; ++i)
        if (box.min[i] > box.max[i])
        {
            const float t = box.min[i];
            box.min[i] = box.max[i];
            box.max[i] = t;
        }
    GUARD_END;
}

void AABB2OOBB(const tAABB& box, tVect3 corners[8])
{
    GUARD_BEGIN("AABB2OOBB");
    const tVect3& a = box.min;
    const tVect3& b = box.max;
    corners[0] = tVect3(b.x, b.y, b.z);
    corners[1] = tVect3(a.x, b.y, b.z);
    corners[2] = tVect3(a.x, b.y, a.z);
    corners[3] = tVect3(b.x, b.y, a.z);
    corners[4] = tVect3(b.x, a.y, b.z);
    corners[5] = tVect3(a.x, a.y, b.z);
    corners[6] = tVect3(a.x, a.y, a.z);
    corners[7] = tVect3(b.x, a.y, a.z);
    GUARD_END;
}

void AABB2OOBB(const tAABB& box, tVect3 corners[8], const m4x4& m)
{
    GUARD_BEGIN("AABB2OOBB");
    AABB2OOBB(box, corners);
    for (int i = 0; i < 8; ++i)
    {
        // The copy keeps the source apart from the destination, since both are the same array
        // element.
        const tVect3 c = corners[i];
        VectMul4x4(c, m, corners[i]);
    }
    GUARD_END;
}

void OOBB2AABB(const tVect3 corners[8], tAABB& box)
{
    GUARD_BEGIN("OOBB2AABB");
    box.min = corners[0];
    box.max = corners[0];
    for (int i = 1; i < 8; ++i)
        box.Add(corners[i]);
    GUARD_END;
}

void OOBB2AABB(const tVect3 corners[8], tAABB& box, const m4x4& m)
{
    GUARD_BEGIN("OOBB2AABB");
    tVect3 moved[8];
    for (int i = 0; i < 8; ++i)
        VectMul4x4(corners[i], m, moved[i]);
    OOBB2AABB(moved, box);
    GUARD_END;
}

void DrawBox(const tVect3 corners[8], unsigned int color)
{
    GUARD_BEGIN("DrawBox");
    if (!render)
        return;
    for (int i = 0; i < 4; ++i)
    {
        const int next = (i + 1) % 4;
        render->DrawLine3D(corners[i], corners[next], color);
        render->DrawLine3D(corners[i + 4], corners[next + 4], color);
        render->DrawLine3D(corners[i], corners[i + 4], color);
    }
    GUARD_END;
}

void DrawBox(const tAABB& box, unsigned int color)
{
    GUARD_BEGIN("DrawBox");
    tAABB b = box;
    NormalizeAABB(b);
    tVect3 corners[8];
    AABB2OOBB(b, corners);
    DrawBox(corners, color);
    GUARD_END;
}

void DrawBox(const tAABB& box, const m4x4& m, unsigned int color)
{
    GUARD_BEGIN("DrawBox");
    tAABB b = box;
    NormalizeAABB(b);
    tVect3 corners[8];
    AABB2OOBB(b, corners, m);
    DrawBox(corners, color);
    GUARD_END;
}

// ---- paths -------------------------------------------------------------------------------------

void NormalizeModelPath(char* path)
{
    GUARD_BEGIN("NormalizeModelPath");
    size_t length = 0;
    for (char* p = path; *p; ++p, ++length)
        *p = *p == '\\' ? '/' : LowerAscii(*p);
    if (path[0] == '.' || path[0] == '/')
    {
        if (length > kPathMax)
            RefusePath(path, "NormalizeModelPath", path);
        return;
    }
    // "models\hero.skin" has a '/' by now and becomes "/models/hero.skin", "hero" becomes "/hero",
    // and "hero.skin" becomes "./hero.skin". An empty path has no '.' either and becomes "/".
    const int rooted = CrtStrchr(path, '/') != nullptr || CrtStrchr(path, '.') == nullptr;
    const size_t grow = rooted ? 1 : 2;
    // Checked before anything moves, because the text grows inside the caller's buffer. 254
    // characters still take a '/' (255) but not "./" (256).
    if (length + grow > kPathMax)
    {
        RefusePath(path, "NormalizeModelPath", path);
        return;
    }
    CrtMemmove(path + grow, path, length + 1);
    if (rooted)
        path[0] = '/';
    else
    {
        path[0] = '.';
        path[1] = '/';
    }
    GUARD_END;
}

// path is normalised in a local buffer, while base's folder is prepared in out and the relative
// path appended there. Base "/models/hero/hero.model" and path "../anims/walk.pak" join to
// "/models/hero/../anims/walk.pak", which the last loop turns into "/models/anims/walk.pak".
void GetAbsoluteModelPath(char* out, const char* base, const char* path)
{
    GUARD_BEGIN("GetAbsoluteModelPath");
    char work[MODEL_PATH_SIZE];
    if (!CopyPath(work, path, "GetAbsoluteModelPath"))
    {
        out[0] = 0;
        return;
    }
    NormalizeModelPath(work);
    if (work[0] != '.')
    {
        CopyPath(out, work, "GetAbsoluteModelPath");
        return;
    }
    if (out != base && !CopyPath(out, base, "GetAbsoluteModelPath"))
        return;

    // Keep base's folder: cut the file name back to the last separator (a
    // base without one becomes "/").
    size_t length = CrtStrlen(out);
    if (length > 0 && out[length - 1] != '/' && out[length - 1] != '\\')
    {
        size_t n = length - 1;
        while (n > 0 && out[n] != '/' && out[n] != '\\')
            out[n--] = 0;
        out[n] = '/';
        out[n + 1] = 0;
        length = n + 1;
    }
    const size_t add = CrtStrlen(work);
    if (length + add > kPathMax)
    {
        RefusePath(out, "GetAbsoluteModelPath", out);
        return;
    }
    CrtMemcpy(out + length, work, add + 1);
    // base was copied as given and may hold capitals and backslashes, while the loop below
    // recognises only '/'.
    NormalizeModelPath(out);

    // Clean the joined path.
    size_t n = 0;
    // After a removal n does not move forward, so the text that slid into its place is examined
    // again; "/a/././b" needs this.
    while (out[n])
    {
        if (out[n] == '/' && out[n + 1] == '.' && out[n + 2] == '/')
            RemoveChars(out, n, 2);
        else if (out[n] == '/' && out[n + 1] == '/')
            RemoveChars(out, n, 1);
        else if (n >= 1 && out[n] == '/' && out[n + 1] == '.' && out[n + 2] == '.')
        {
            // A parent step: drop the folder before it. With no '/' before
            // it there is no folder to drop and the step stays.
            size_t k = n;
            while (k > 0 && out[k - 1] != '/')
                --k;
            if (k == 0)
            {
                ++n;
                continue;
            }
            --k;   // the '/' before the folder
            // Takes out the folder and its parent step. In "/models/hero/../anims" n is 12 and k
            // is 7, so 8 characters go and "/models/anims" remains, with n on a '/' ready for
            // another step.
            RemoveChars(out, k, n + 3 - k);
            n = k;
        }
        else if (n >= 1 && out[n] == ':')
        {
            RemoveChars(out, n - 1, 2);
            --n;
        }
        else
            ++n;
    }
    GUARD_END;
}

// Walks the name once and sends each character to the current target. The skin is normalised at
// the end, the makeup keeps its case. Both buffers are emptied before name is read, so name must
// not lie in either.
void SplitModelName(const char* name, char* skin, char* makeup)
{
    GUARD_BEGIN("SplitModelName");
    skin[0] = 0;
    makeup[0] = 0;
    if (!name || !*name)
        return;
    size_t skinLength = 0, makeupLength = 0;
    int target = 0;   // 0 skin, 1 makeup, 2 nowhere
    for (const char* p = name; *p; ++p)
    {
        if (*p == '$')
        {
            target = 1;
            continue;
        }
        if (*p == ',')
        {
            target = 2;
            continue;
        }
        if (target == 2)
            continue;
        size_t& length = target == 0 ? skinLength : makeupLength;
        char* out = target == 0 ? skin : makeup;
        if (length >= kPathMax)
        {
            RefusePath(skin, "SplitModelName", name);
            makeup[0] = 0;
            return;
        }
        out[length++] = *p;
        out[length] = 0;
    }
    if (!makeup[0])
        CrtStrcpy(makeup, "Default");
    NormalizeModelPath(skin);
    GUARD_END;
}

// Skips index + 1 commas and copies up to the next ',' or '$'. For "a.skin,x.pak,y.pak" index 1
// gives "./y.pak". A negative index skips nothing and yields the skin path.
int SplitModelAnimPak(const char* name, int index, char* pak)
{
    GUARD_BEGIN("SplitModelAnimPak");
    pak[0] = 0;
    if (!name)
        return 0;
    const char* p = name;
    while (index >= 0)
    {
        const char c = *p;
        if (!c)
            return 0;
        ++p;
        if (c == ',')
            --index;
    }
    size_t length = 0;
    for (; *p && *p != '$' && *p != ','; ++p)
    {
        if (length >= kPathMax)
        {
            RefusePath(pak, "SplitModelAnimPak", name);
            return 0;
        }
        pak[length++] = *p;
    }
    pak[length] = 0;
    NormalizeModelPath(pak);
    return pak[0] ? 1 : 0;
    GUARD_END;
}

unsigned int GetModelFileType(const char* path)
{
    GUARD_BEGIN("GetModelFileType");
    char work[MODEL_PATH_SIZE];
    if (CopyPath(work, path, "GetModelFileType"))
        NormalizeModelPath(work);
    // Looks anywhere in the path, not just at its end, and ".model" is tried first:
    // "/a.model/b.skin" counts as a model file.
    if (CrtStrstr(work, ".model"))
        return MODEL_SIGNATURE_QZMF;
    if (CrtStrstr(work, ".skin"))
        return MODEL_SIGNATURE_QZSF;
    ENGINE_ERROR(CH_MESHMAN, "Unknown file extension: %s\n", work);
    GUARD_END;
}

// ---- geometry ----------------------------------------------------------------------------------

namespace {

// Steps 1 to 6 of the triangle test: 1 with the crossing point, the normal,
// the dominant axis and the three edge values when the segment crosses the
// plane from the front.
struct tTriangleCrossing
{
    tVect3 hit;
    tVect3 normal;
    int axis;
    float edge[3];
};

int CrossTriangle(const tVect3& S, const tVect3& E, const tVect3& A, const tVect3& B, const tVect3& C,
                  tTriangleCrossing& x)
{
    const tVect3 N = (A - B) ^ (B - C);
    const float d = Dot(N, A);
    // Distances from the plane scaled by the length of N, which cancels in t. A triangle without
    // area has N = 0 and so ds = 0, and the next test turns it away.
    const float ds = Dot(N, S) - d;
    if (!(ds > 0.0f))
        return 0;
    const float de = Dot(N, E) - d;
    if (de > 0.0f)
        return 0;
    // ds is above 0 and de is not, so the divisor is positive and t lies above 0 and up to 1. With
    // ds = 3 and de = -1, t is 0.75.
    const float t = ds / (ds - de);
    const tVect3 H = S + t * (E - S);

    // Dropping the axis with the largest normal component keeps the projected triangle from
    // collapsing to a line.
    int k = FastAbs(N.y) >= FastAbs(N.x) ? 1 : 0;
    if (FastAbs(N.z) > FastAbs(N[k]))
        k = 2;
    const int u = (k + 2) % 3, w = (k + 1) % 3;
    // For A = (0, 0, 0), B = (1, 0, 0), C = (0, 1, 0) and H = (0.25, 0.25, 0), N is (0, 0, 1) and
    // the edge values are -0.25, -0.5 and -0.25: opposite in sign to N.z, so inside.
    auto F = [&](const tVect3& P, const tVect3& Q) {
        return (P[u] - Q[u]) * (P[w] - H[w]) - (P[u] - H[u]) * (P[w] - Q[w]);
    };
    x.hit = H;
    x.normal = N;
    x.axis = k;
    x.edge[0] = F(A, B);
    x.edge[1] = F(B, C);
    x.edge[2] = F(C, A);
    return 1;
}

}   // namespace

int RayHitTriangle(const tVect3& start, const tVect3& end, const tVect3& a, const tVect3& b, const tVect3& c,
                   tVect3* hit, tVect3* normal)
{
    GUARD_BEGIN("RayHitTriangle");
    tTriangleCrossing x;
    if (!CrossTriangle(start, end, a, b, c, x))
        return 0;
    // The winding of the projected triangle follows the sign of the dominant normal component, so
    // the sign required of the edge values flips with it.
    const int inside = x.normal[x.axis] >= 0.0f
                           ? (x.edge[0] <= 0.0f && x.edge[1] <= 0.0f && x.edge[2] <= 0.0f)
                           : (x.edge[0] >= 0.0f && x.edge[1] >= 0.0f && x.edge[2] >= 0.0f);
    if (!inside)
        return 0;
    if (hit)
        *hit = x.hit;
    if (normal)
        *normal = x.normal;
    return 1;
    GUARD_END;
}

int RayHitTriangle(const tVect3& start, const tVect3& end, const tVect3& a, const tVect3& b, const tVect3& c)
{
    GUARD_BEGIN("RayHitTriangle");
    tTriangleCrossing x;
    if (!CrossTriangle(start, end, a, b, c, x))
        return 0;
    if (x.edge[0] <= 0.0f)
        return x.edge[1] <= 0.0f && x.edge[2] <= 0.0f;
    return x.edge[1] >= 0.0f && x.edge[2] >= 0.0f;
    GUARD_END;
}

int ModelClipPoly(unsigned short clipCount, const tVect3* clip, unsigned short vertexCount, const tVXMesh* vertices,
                  unsigned short& resultCount, tVXMesh* result)
{
    GUARD_BEGIN("ModelClipPoly");
    return ClipPoly(clipCount, clip, vertexCount, vertices, nullptr, resultCount, result);
    GUARD_END;
}

int ModelClipPoly(unsigned short clipCount, const tVect3* clip, unsigned short vertexCount, const tVXMesh* vertices,
                  const tVect3* positions, unsigned short& resultCount, tVXMesh* result)
{
    GUARD_BEGIN("ModelClipPoly");
    return ClipPoly(clipCount, clip, vertexCount, vertices, positions, resultCount, result);
    GUARD_END;
}

int ModelComputeBarycentric(const tVect3 triangle[3], float determinant, const tVect3& p, tVect3& result)
{
    GUARD_BEGIN("ModelComputeBarycentric");
    if (determinant == 0.0f)
    {
        result = tVect3(0.0f, 0.0f, 0.0f);
        return 1;
    }
    // Each line puts p in place of one corner. The results add up to 1 only when p lies in the
    // triangle's plane.
    result.x = Det3(p, triangle[1], triangle[2]) / determinant;
    result.y = Det3(triangle[0], p, triangle[2]) / determinant;
    result.z = Det3(triangle[0], triangle[1], p) / determinant;
    return 1;
    GUARD_END;
}

int ModelMorphPoint(const tVect3 from[3], const tVect3 to[3], const tVect3& p, tVect3& result)
{
    GUARD_BEGIN("ModelMorphPoint");
    const float D = Det3(from[0], from[1], from[2]);
    // The determinant also vanishes when the triangle's plane goes through the origin, however
    // large the triangle is.
    if (FastAbs(D) < 1e-7f)
        return 0;
    tVect3 k;
    ModelComputeBarycentric(from, D, p, k);
    result = k.x * to[0] + k.y * to[1] + k.z * to[2];
    return 1;
    GUARD_END;
}

m4x4 ModelMatInv(const m4x4& m)
{
    GUARD_BEGIN("ModelMatInv");
    return InvMat(m);
    GUARD_END;
}

m3x3 ModelMatInv(const m3x3& m)
{
    GUARD_BEGIN("ModelMatInv");
    const float a = m[0][0], b = m[0][1], c = m[0][2];
    const float d = m[1][0], e = m[1][1], f = m[1][2];
    const float g = m[2][0], h = m[2][1], i = m[2][2];
    // Cofactors of the first row, used for the determinant and again for the first column of the
    // inverse. For the diagonal 2, 4, 5, A is 20 and det is 40, giving 0.5.
    const float A = e * i - f * h, B = f * g - d * i, C = d * h - e * g;
    const float det = a * A + b * B + c * C;
    if (det == 0.0f || !std::isfinite(det))
        return i3x3;
    const float r = 1.0f / det;
    return m3x3(A * r, (c * h - b * i) * r, (b * f - c * e) * r,   //
                B * r, (a * i - c * g) * r, (c * d - a * f) * r,   //
                C * r, (b * g - a * h) * r, (a * e - b * d) * r);
    GUARD_END;
}

void ModelErrorExit()
{
    GUARD_BEGIN("ModelErrorExit");
    ENGINE_ERROR(CH_MESHMAN, "Fatal error in model subsystem encountered!\n");
    GUARD_END;
}
