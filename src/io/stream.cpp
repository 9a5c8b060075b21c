/*
 * Builds the string and direction helpers on the stream's byte slots. Neither form carries a type
 * mark, so the reader must make the matching calls in the order the writer did.
 */
#include "io/stream.h"

#include "core/crt_calls.h"
#include "core/guard.h"

int cStream::ReadString(char* dest, int maximum)
{
    GUARD_BEGIN("cStream::ReadString");
    int stored = 0;
    int result = 1;
    // A maximum of 8 stores at most 7 characters. When the limit ends the loop the result is still
    // 1, and the rest of the text stays unread in the stream.
    while (maximum <= 0 || stored < maximum - 1)
    {
        unsigned char c = 255;   // what a refused read leaves
        InternalRead(1, &c);
        if (c == 255)
        {
            result = 0;
            break;
        }
        if (c == 0)
            break;
        dest[stored++] = static_cast<char>(c);
    }
    // Terminated on failure too, so a caller that misses the result never
    // runs off the end of what was read.
    dest[stored] = 0;
    return result;
    GUARD_END;
}

int cStream::WriteString(const char* text, int)
{
    GUARD_BEGIN("cStream::WriteString");
    if (!text)
        text = "";
    return InternalWrite(static_cast<unsigned>(CrtStrlen(text) + 1), text);
    GUARD_END;
}

int cStream::WriteDirection(const tVect3& v)
{
    GUARD_BEGIN("cStream::WriteDirection");
    int best = 0;
    if (v.x != 0.0f || v.y != 0.0f || v.z != 0.0f)
    {
        // v need not be a unit vector, since its length scales every dot product alike. Only a
        // strictly larger value replaces the best, which keeps the lower row on a tie.
        float bestDot = 0.0f;
        for (int i = 0; i < 162; ++i)
        {
            const float dot = Dot(v, g_vDirections[i]);
            if (dot > bestDot)
            {
                bestDot = dot;
                best = i;
            }
        }
    }
    return WriteByte(static_cast<unsigned char>(best));
    GUARD_END;
}

void cStream::ReadDirection(tVect3& v)
{
    const unsigned char index = ReadByte(0);
    v = index < 162 ? g_vDirections[index] : tVect3(0.0f, 0.0f, 0.0f);
}
